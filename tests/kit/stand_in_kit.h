// The stand-in for the Linux GPIB user library (tests/fixtures/stand_in_gpib.cpp),
// opened beside the one the linux-gpib backend loads, for its extra entries.
#pragma once

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/scope.h"

namespace kit {

inline const std::string standInPath = std::string(KVX_LIBRARY_DIR) + "/libgpib_stand_in.so";

// The stand-in's extra entries: its call log, a fresh start, its scope.
class StandIn {
public:
    explicit StandIn(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~StandIn() {
        if (handle_) dlclose(handle_);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool loaded() const {
        return handle_ && entry<const char*()>("standInCallLog") && entry<void()>("standInReset") &&
               entry<sim::Scope*()>("standInScope");
    }
    std::vector<std::string> calls() const {
        std::istringstream log(entry<const char*()>("standInCallLog")());
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }
    void reset() const { entry<void()>("standInReset")(); }
    sim::Scope& scope() const { return *entry<sim::Scope*()>("standInScope")(); }

private:
    template <class F>
    F* entry(const char* name) const {
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }

    void* handle_;
};

}  // namespace kit
