// The stand-in for the Linux GPIB user library (tests/fixtures/stand_in_gpib.cpp),
// opened beside the one the linux-gpib backend loads, for its extra entries, with
// the configuration file it reads.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/scope.h"

namespace kit {

inline const std::string standInPath = std::string(KVX_LIBRARY_DIR) + "/libgpib_stand_in.so";

// The board of the library's shipped gpib.conf: minor 0 named "violet", reads ended
// at a line feed (set-reos with eos 0x0a). `settings` are added to its lines.
inline std::string gpibConfText(const std::string& settings = "") {
    return "/* the card */\n"
           "interface {\n"
           "\tminor = 0\n"
           "\tboard_type = \"ni_pci\"\n"
           "\tname = \"violet\"\n"
           "\tpad = 0\n"
           "\tsad = 0\n"
           "\ttimeout = T3s\n"
           "\teos = 0x0a\n"
           "\tset-reos = yes\n"
           "\tset-bin = no\n"
           "\tmaster = yes\n" +
           settings +
           "}\n"
           "device {\n"
           "\tminor = 0\n"
           "\tname = \"voltmeter\"\n"
           "\tpad = 7\n"
           "}\n";
}

// The stand-in's extra entries: its call log, a fresh start, its scope.
class StandIn {
public:
    // The configuration file, named by IB_CONFIG while the stand-in is open, holds
    // `conf`.
    explicit StandIn(const std::string& path, const std::string& conf = gpibConfText())
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)),
          confPath_(std::string(KVX_BUILD_DIR) + "/gpib-" + std::to_string(getpid()) + ".conf") {
        configure(conf);
        setenv("IB_CONFIG", confPath_.c_str(), 1);
    }
    ~StandIn() {
        unsetenv("IB_CONFIG");
        std::remove(confPath_.c_str());
        if (handle_) dlclose(handle_);
    }
    // The library reads it at its next ibfind or first use of a board.
    void configure(const std::string& conf) const { std::ofstream(confPath_) << conf; }
    const std::string& confPath() const { return confPath_; }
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
    // The errno that opening a device file gives from now on (0: it opens), and that
    // the next read gives.
    void setOpenError(int error) const { entry<void(int)>("standInSetOpenError")(error); }
    void failNextRead(int error) const { entry<void(int)>("standInFailNextRead")(error); }
    int slotsTaken() const { return entry<int()>("standInSlotsTaken")(); }
    sim::Scope& scope() const { return *entry<sim::Scope*()>("standInScope")(); }

private:
    template <class F>
    F* entry(const char* name) const {
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }

    void* handle_;
    std::string confPath_;
};

}  // namespace kit
