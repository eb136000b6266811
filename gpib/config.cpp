/*
 * Turns configuration text into one optional BoardSetup per board and hands the set to
 * installBoards. Text and file configurations go line by line through parseConfiguration, and
 * parseBackend finds the backend kind and lets it read its own options. Parsing finishes before
 * anything is installed, so a failed parse installs nothing from that text; resetConfiguration
 * alone answers an error by installing empty setups. The built-in text and the last error live in
 * one shared Settings.
 */
#include "gpib/config.h"

#include <strings.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "gpib/boards.h"
#include "safefile/safe_file.h"
#include "text/safe_text.h"

namespace gpib {

namespace {

using Setups = std::array<std::optional<BoardSetup>, boardCount>;

// Far above any real configuration: a line per board.
constexpr size_t largestFile = 1 << 20;
constexpr size_t longestLine = 4096;

// What the configuration calls keep between calls.
struct Settings {
    std::string builtIn;
    std::string lastError;
};

// Built on first use, so it is ready even for a call made while other static objects are still
// being initialized.
Settings& settings() {
    static Settings kept;
    return kept;
}

// Passing "" clears the error of an earlier call, which is why successful calls come through here
// too.
std::string remember(std::string error) {
    settings().lastError = error;
    return error;
}

// A '#' ends the line even in the middle of a word. Extraction skips all white space, so the '\r'
// of a CRLF file does no harm.
std::vector<std::string> wordsOf(std::string_view line) {
    std::istringstream in(std::string(line.substr(0, line.find('#'))));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The backend and its options, from words[first] on; the kind reads the options.
std::string parseBackend(const std::vector<std::string>& words, size_t first, BoardSetup& setup) {
    if (words.size() <= first) return "no backend";
    std::string name = words[first];
    std::string options;
    // The short form KIND:VALUE sets the kind's main option.
    if (size_t colon = name.find(':'); colon != std::string::npos) {
        // Only the first colon splits, so a value such as tcp:HOST:PORT stays whole. An unknown
        // kind is left for the lookup below to report, by its name without the value.
        const BackendKind* kind = findBackendKind(name.substr(0, colon));
        if (kind && kind->mainOption.empty()) return "backend '" + kind->name + "' takes no KIND:VALUE form";
        if (kind) options = kind->mainOption + "=" + name.substr(colon + 1);
        name.resize(colon);
    }
    const BackendKind* kind = findBackendKind(name);
    if (!kind) return "unknown backend '" + name + "'";
    // The main option comes first, then the remaining words: "sim:kvx920@5 address=0" yields
    // "scope=kvx920@5 address=0".
    for (size_t i = first + 1; i < words.size(); ++i) options += (options.empty() ? "" : " ") + words[i];
    ParsedOptions parsed = kind->parse(options);
    if (!parsed.error.empty()) return parsed.error;
    // Written on success only. The second field holds the long form, so "linux-gpib:0" is kept as
    // "linux-gpib board=0".
    setup = {name, options.empty() ? name : name + " " + options, std::move(parsed.make)};
    return "";
}

// The whole word must match, so "gpib1" gives 1 while "GPIB01" gives -1.
int boardNumber(const std::string& name) {
    for (int i = 0; i < boardCount; ++i)
        if (strcasecmp(name.c_str(), ("GPIB" + std::to_string(i)).c_str()) == 0) return i;
    return -1;
}

std::string parseConfiguration(std::string_view text, Setups& setups) {
    // Every slot gets an empty setup first, so a board without a line loses its old backend
    // instead of keeping it.
    for (auto& setup : setups) setup = BoardSetup{};
    std::vector<bool> seen(boardCount, false);
    int number = 0;
    size_t start = 0;
    // With <=, empty text or text after a final newline counts as one more blank line; start then
    // passes the size and the loop ends.
    while (start <= text.size()) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string where = "line " + std::to_string(++number) + ": ";
        if (end - start > longestLine) return where + "longer than " + std::to_string(longestLine) + " bytes";
        std::vector<std::string> words = wordsOf(text.substr(start, end - start));
        start = end + 1;
        if (words.empty()) continue;
        int board = boardNumber(words[0]);
        if (board < 0) return where + "unknown board '" + words[0] + "'";
        // Checked by board number, so "GPIB0" and "gpib0" clash.
        if (seen[size_t(board)]) return where + words[0] + " has a line already";
        seen[size_t(board)] = true;
        BoardSetup setup;
        if (std::string error = parseBackend(words, 1, setup); !error.empty()) return where + error;
        setups[size_t(board)] = std::move(setup);
    }
    return "";
}

}  // namespace

std::string configure(std::string_view text) {
    Setups setups;
    if (std::string error = parseConfiguration(text, setups); !error.empty()) return remember(text::shown(error));
    installBoards(setups);
    return remember("");
}

std::string configureFile(const std::string& path) {
    safe_file::ReadResult read = safe_file::readFile(path, largestFile);
    if (read.error.empty() && !read.found) read.error = "cannot read " + text::shown(path) + ": no such file";
    if (!read.error.empty()) return remember(read.error);
    std::string error = configure(read.text);
    // configure has already remembered the bare error; this replaces it with the one that carries
    // the path.
    return remember(error.empty() ? "" : text::shown(path) + ": " + error);
}

std::string configureBoard(int board, std::string_view backendAndOptions) {
    if (board < 0 || board >= boardCount) return remember("no board " + std::to_string(board));
    gpib::board(board);  // the default first, so that the other boards have theirs
    BoardSetup setup;
    if (std::string error = parseBackend(wordsOf(backendAndOptions), 0, setup); !error.empty())
        return remember(text::shown(error));
    Setups setups;
    // The other slots stay without a value, unlike the empty setups parseConfiguration fills in,
    // and so leave their boards alone.
    setups[size_t(board)] = std::move(setup);
    installBoards(setups);
    return remember("");
}

// Does not go through remember, so configurationError() still reports the last real configuration
// call.
std::string checkBackend(std::string_view backendAndOptions) {
    BoardSetup setup;
    return parseBackend(wordsOf(backendAndOptions), 0, setup);
}

std::string resetConfiguration() {
    const std::string path = configurationFile();
    std::string error = path.empty() ? configure(settings().builtIn) : configureFile(path);
    if (!error.empty()) {
        Setups none;
        // A failed configuration leaves the old backends in place, so they are removed here with
        // explicit empty setups; slots without a value would not do it.
        none.fill(BoardSetup{});
        installBoards(none);
    }
    return remember(error);
}

std::string configurationFile() {
    const char* path = std::getenv("KVX_GPIB_CONFIG");
    // A std::string cannot be built from the null of an unset variable. A variable set to nothing
    // also selects the built-in configuration.
    return path ? path : "";
}

void setBuiltInConfiguration(std::string text) { settings().builtIn = std::move(text); }

std::string builtInConfiguration() { return settings().builtIn; }

std::string configurationError() { return settings().lastError; }

}  // namespace gpib
