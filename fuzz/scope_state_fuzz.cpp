// The simulated scope's state folder holding any bytes: the input's first byte picks
// the model, the rest up to a NUL byte is scope.txt, what follows is every
// reference's levels file. Besides the sanitizers' own reports: a refused state
// names its file with no raw control byte and leaves the settings untouched, and a
// state taken saves and loads back to the same files.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "sim/families.h"
#include "sim/scope_settings.h"
#include "sim/scope_state.h"
#include "sim/sources.h"

namespace {

namespace fs = std::filesystem;

void check(bool holds, const char* what, const std::string& detail = "") {
    if (holds) return;
    std::fprintf(stderr, "scope state fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

bool printable(const std::string& text) {
    // The cast keeps bytes from 0x80 up out of the control range where char is signed; without it
    // they would be negative and fail the test.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// The folder is made once per process, on first use. mkdtemp overwrites the X's in the pattern and
// gives each process a folder of its own, so parallel runs do not share files.
const fs::path& work() {
    static const fs::path made = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/scope-state-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return fs::path(pattern);
    }();
    return made;
}

void put(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) std::abort();
}

// File names are part of the text, so a missing or renamed file shows up as a difference just as
// changed bytes do.
std::string contents(const fs::path& folder) {
    std::string all;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        all += entry.path().filename().string() + ":" +
               std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) + "\n";
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto& families = sim::families();
    const sim::Family& family = families[data[0] % families.size()];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t split = rest.find('\0');
    const fs::path input = work() / "input", first = work() / "first", second = work() / "second";
    // Emptied for every input, so that no file from an earlier one, perhaps of a model with more
    // references, is loaded or compared.
    for (const auto& folder : {input, first, second}) {
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
    put(input / "scope.txt", rest.substr(0, split));
    // Without a NUL byte the whole rest is scope.txt and the levels are empty. The test is needed
    // because npos + 1 wraps to 0, which would use the same text again as levels.
    const std::string levels = split == std::string::npos ? "" : rest.substr(split + 1);
    sim::ScopeSettings settings = sim::defaultSettings(family);
    for (std::size_t i = 0; i < settings.references.size(); ++i)
        put(input / (sim::sourceName({sim::SourceKind::reference, int(i)}) + ".txt"), levels);

    std::string error = sim::loadScopeState(family, settings, input.string());
    check(printable(error), "a raw control byte in the error", error);
    if (!error.empty()) {
        static std::map<std::string, std::string> defaults;  // the files of each model's defaults
        // Kept across inputs, so each model's defaults are saved only once; an empty entry means
        // not saved yet. The second folder is free for this because this branch returns before the
        // round trip.
        std::string& untouched = defaults[family.model];
        if (untouched.empty()) {
            check(sim::saveScopeState(family, sim::defaultSettings(family), second.string()).empty(), "no save");
            untouched = contents(second);
        }
        // The settings began as the defaults, so saving them after a refusal must give the
        // defaults' files.
        check(sim::saveScopeState(family, settings, first.string()).empty() && contents(first) == untouched,
              "a refused state changed the settings", error);
        return 0;
    }
    error = sim::saveScopeState(family, settings, first.string());
    check(error.empty(), "a state taken cannot be saved", error);
    // Loading into fresh defaults rather than the settings already loaded makes a value that the
    // save left out show up in the comparison.
    sim::ScopeSettings again = sim::defaultSettings(family);
    error = sim::loadScopeState(family, again, first.string());
    check(error.empty(), "a saved state does not load", error);
    check(sim::saveScopeState(family, again, second.string()).empty(), "the state loaded cannot be saved");
    // The two saved folders are compared, not the input, so a state may be written differently
    // from how it was read as long as the saved form is stable.
    check(contents(first) == contents(second), "a saved state loads otherwise");
    return 0;
}
