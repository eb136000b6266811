/*
 * Keeps one process-wide table from a kind's name to the function that parses its options, and
 * turns option text into checked settings. The text is split into key=value pairs and handed to
 * the kind's own reader; what comes out is either an error or a closure that makes a board's
 * backend. Withdrawing a kind also clears the boards that use it.
 */
#include "gpib/backend_kinds.h"

#include "gpib/boards.h"

#include <charconv>
#include <map>
#include <sstream>

namespace gpib {

namespace {

// A board without a backend.
struct NoSetup {};

std::string readNoOptions(const Options& options, NoSetup&) {
    return options.empty() ? "" : "unknown option '" + options.front().key + "' for none";
}

std::unique_ptr<Backend> makeNothing(int, const NoSetup&) { return nullptr; }

ParsedOptions parseNoOptions(std::string_view text) { return keyValueOptions(text, readNoOptions, makeNothing); }

// Made on first use, so that a registration in any file of the library finds it.
std::map<std::string, BackendKind, std::less<>>& kinds() {
    static std::map<std::string, BackendKind, std::less<>> registered{{"none", {"none", "", parseNoOptions}}};
    return registered;
}

}  // namespace

std::string splitOptions(std::string_view text, Options& options) {
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) {
        size_t equals = word.find('=');
        // The first '=' splits the word: "a=b=c" gives key "a" and value "b=c", and "baud=" passes
        // with an empty value. Pairs read before a bad word stay in `options`.
        if (equals == 0 || equals == std::string::npos) return "'" + word + "' is not key=value";
        options.push_back({word.substr(0, equals), word.substr(equals + 1)});
    }
    return "";
}

std::string readNumberOption(const Option& option, DWORD lowest, DWORD highest, DWORD& value) {
    DWORD read = 0;
    const char* last = option.value.data() + option.value.size();
    auto [end, error] = std::from_chars(option.value.data(), last, read);
    // Comparing end with last refuses trailing text such as "9600x"; `value` changes only after
    // every test has passed.
    if (error != std::errc() || end != last || read < lowest || read > highest)
        return option.key + "=" + option.value + " is not " + std::to_string(lowest) + ".." + std::to_string(highest);
    value = read;
    return "";
}

void registerBackendKind(BackendKind kind) {
    std::string name = kind.name;
    kinds().insert_or_assign(std::move(name), std::move(kind));
}

void withdrawBackendKind(std::string_view name) {
    // The boards go first, while the kind their backends came from is still registered.
    removeBoardsOfKind(name);
    if (auto found = kinds().find(name); found != kinds().end()) kinds().erase(found);
}

const BackendKind* findBackendKind(std::string_view name) {
    auto found = kinds().find(name);
    return found == kinds().end() ? nullptr : &found->second;
}

}  // namespace gpib
