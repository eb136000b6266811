// The kinds of backend a board can have, by the name a configuration gives them. A
// kind reads its own options from the text that follows its name on a configuration
// line; the words "key=value" are the usual form, which splitOptions reads.
//
// A backend of the GPIB library registers its kind from its own file, as the library
// loads:
//
//     const BackendRegistration registration{{"name", "main-option", parseOptions}};
//
// One outside the library (the simulated bus) registers it once it is loaded, before
// the library's first use.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpib/backend.h"

namespace gpib {

struct Option {
    std::string key;
    std::string value;
};
using Options = std::vector<Option>;

// The words of `text` as key=value options, in their order; "" or what is wrong.
std::string splitOptions(std::string_view text, Options& options);

// A whole number option within lowest..highest into `value`; "" or what is wrong
// ("baud=x is not 1200..921600").
std::string readNumberOption(const Option& option, DWORD lowest, DWORD highest, DWORD& value);

// What a kind made of a board's options: what is wrong with them, or how to make the
// backend of a board from them.
struct ParsedOptions {
    std::string error;
    std::function<std::unique_ptr<Backend>(int board)> make;  // nullptr with an error
};

struct BackendKind {
    std::string name;
    // The option that the short form KIND:VALUE sets ("sim:kvx920@5" is
    // "sim scope=kvx920@5"); "" for a kind without one.
    std::string mainOption;
    std::function<ParsedOptions(std::string_view options)> parse;
};

// The usual reading of options: the words split into key=value options, those read
// into a `Setup` by `read` ("" or what is wrong), the backend made from it by `make`.
template <class Setup>
ParsedOptions keyValueOptions(std::string_view text, std::string (*read)(const Options&, Setup&),
                              std::unique_ptr<Backend> (*make)(int board, const Setup&)) {
    Options options;
    Setup setup{};
    std::string error = splitOptions(text, options);
    if (error.empty()) error = read(options, setup);
    if (!error.empty()) return {error, nullptr};
    return {"", [setup = std::move(setup), make](int board) { return make(board, setup); }};
}

// Adds the kind, or replaces the one of its name.
void registerBackendKind(BackendKind kind);
// The kind goes, and with it the backend of every board of that kind: a library that
// registered one withdraws it before it is unloaded, since those backends use it.
void withdrawBackendKind(std::string_view name);
// nullptr for a name that is no kind of backend.
const BackendKind* findBackendKind(std::string_view name);

// Registers a kind when it is made: a backend's file keeps one at namespace scope.
struct BackendRegistration {
    explicit BackendRegistration(BackendKind kind) { registerBackendKind(std::move(kind)); }
};

}  // namespace gpib
