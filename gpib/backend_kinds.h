// The kinds of backend a board can have, by the name the configuration gives them.
#pragma once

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

struct BackendKind {
    const char* name;
    // The option that the short form KIND:VALUE sets ("sim:kvx920@5" is
    // "sim scope=kvx920@5"); nullptr for a kind without one.
    const char* mainOption;
    // What is wrong with the options; "" when they are fine.
    std::string (*check)(const Options& options);
    // The backend of board `board` from options that passed the check; nullptr for none.
    std::unique_ptr<Backend> (*make)(int board, const Options& options);
};

// nullptr for a name that is no kind of backend.
const BackendKind* findBackendKind(std::string_view name);

}  // namespace gpib
