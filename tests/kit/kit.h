// The shared test kit: a scripted user in charge for the length of a scope.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/services.h"
#include "win16/windows.h"

namespace kit {

// Puts `user` in charge; at the end of the scope every failure of the script and
// every expectation never met fails the test.
class ScriptScope {
public:
    explicit ScriptScope(win16::ScriptedUser& user) : user_(user), previous_(win16::currentUi()) {
        win16::setUi(&user_);
    }
    ~ScriptScope() {
        win16::setUi(previous_);
        for (auto& failure : user_.failures()) ADD_FAILURE() << "scripted user: " << failure;
    }
    ScriptScope(const ScriptScope&) = delete;
    ScriptScope& operator=(const ScriptScope&) = delete;

private:
    win16::ScriptedUser& user_;
    win16::Ui* previous_;
};

// The eight builds, for tests that run over all of them.
inline const std::vector<std::string> allModels{"kvx910", "kvx270", "kvx920", "kvx930",
                                                "kvx940", "kvx250", "kvx230", "kvx950"};

// A build loaded the way the host loads it, freed at the end of the scope.
class LoadedBuild {
public:
    explicit LoadedBuild(const std::string& model) : instance(LoadLibrary((model + ".so").c_str())) {}
    ~LoadedBuild() {
        if (instance >= 32) FreeLibrary(instance);
    }
    LoadedBuild(const LoadedBuild&) = delete;
    LoadedBuild& operator=(const LoadedBuild&) = delete;

    const HINSTANCE instance;
};

// A movable global block that frees itself.
class Block {
public:
    explicit Block(DWORD bytes, UINT flags = GHND) : handle(GlobalAlloc(flags, bytes)) {}
    ~Block() { GlobalFree(handle); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    const HGLOBAL handle;
};

// A host services table that frees itself; help requests start empty.
struct ServicesTable {
    ServicesTable() { clearHelpRequests(); }
    ~ServicesTable() { freeServicesTable(handle); }
    ServicesTable(const ServicesTable&) = delete;
    ServicesTable& operator=(const ServicesTable&) = delete;
    const HGLOBAL handle = createServicesTable();
};

inline std::vector<HGLOBAL> liveHandles() {
    std::vector<HGLOBAL> handles;
    for (const auto& block : win16::memoryReport().live) handles.push_back(block.handle);
    return handles;
}

// The handle table after an export: what lived before, nothing more, nothing locked.
inline void expectHandleTableAsBefore(const std::vector<HGLOBAL>& before) {
    EXPECT_EQ(liveHandles(), before);
    EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
}

}  // namespace kit
