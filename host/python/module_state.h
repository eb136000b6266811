// What the module keeps while it is imported, shared by its scopes and functions:
// the drivers' one call at a time, what the flows said in it, and the scopes open.
#pragma once

#include <map>
#include <string>

#include "host/python/calls.h"

// Where an open scope is on the bus, and whether it runs on the virtual clock.
struct OpenScope {
    int board = 0, address = 0, secondary = -1;
    bool virtualTime = false;
};

struct ModuleState {
    DriverGate gate;
    CallMessages said;
    // By driver build: a build's module-wide state serves one scope. Changed only
    // by the thread that holds the gate.
    std::map<std::string, OpenScope> open;
    // The interpreter's main thread, which Python's signals go to.
    unsigned long mainThread = 0;
};
