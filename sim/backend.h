// The simulated bus of a board as a backend of the GPIB library, kind "sim". Options:
// address=N, the board's own primary address (default 0); scope=MODEL@P or
// scope=MODEL@P,S, a simulated scope of that model at primary address P (and
// secondary address S), as often as wanted. A transfer that cannot finish (no talker,
// a talker with nothing to say, a listener that refuses) passes the timeout on the
// platform clock and fails with a timeout; with no timeout (code 0) it fails at once,
// since nothing on a simulated bus can change while it waits.
//
// The GPIB library knows nothing of the simulator: a program that links both calls
// registerBackend() once at its start, before the library's first use (kvx's main,
// the Python module's import, the tests' main, the set-up of a benchmark or fuzz
// target).
#pragma once

#include <string_view>

namespace sim {

// Registers the kind "sim"; where no built-in configuration is set yet, it becomes
// GPIB0 with one scope of the default model at address 1.
void registerBackend();
// That built-in configuration with a scope of `model` (kvx910 unless set), from the
// library's next reset of its configuration. False for a model that is not one of
// the eight.
bool setDefaultModel(std::string_view model);

}  // namespace sim
