/*
 * Ties a backend name from the configuration to the functions that check its options and build it,
 * in one constant table that the lookup searches by exact name. `none` is a row too, so a known
 * kind may still build no backend.
 */
#include "gpib/backend_kinds.h"

#include "gpib/linux_gpib_backend.h"
#include "gpib/prologix_backend.h"
#include "gpib/sim_backend.h"

namespace gpib {

namespace {

std::string checkNoOptions(const Options& options) {
    return options.empty() ? "" : "unknown option '" + options.front().key + "' for none";
}

std::unique_ptr<Backend> makeNothing(int, const Options&) { return nullptr; }

// A hardware backend adds its line here.
constexpr BackendKind kinds[] = {
    {"sim", "scope", checkSimOptions, makeSimBackend},
    {"linux-gpib", "board", checkLinuxGpibOptions, makeLinuxGpibBackend},
    {"prologix", "device", checkPrologixOptions, makePrologixBackend},
    {"none", nullptr, checkNoOptions, makeNothing},
};

}  // namespace

const BackendKind* findBackendKind(std::string_view name) {
    for (const BackendKind& kind : kinds)
        if (name == kind.name) return &kind;
    return nullptr;
}

}  // namespace gpib
