// A scope's state kept in a folder between runs, as text: scope.txt holds the
// settings and the reference preambles (one "key value..." line each, '#' starts a
// comment), REF<n>-<generation>.txt the levels of each reference that holds a curve,
// written by the save of that generation, which scope.txt names. Faults are not kept.
#pragma once

#include <string>

#include "sim/scope_settings.h"

namespace sim {

// "" or what went wrong. The save is one step, the rename of scope.txt: a save that
// fails or is killed leaves the state before it; the next one removes what it left.
std::string saveScopeState(const Family& family, const ScopeSettings& settings, const std::string& folder);
// A folder without scope.txt holds no state yet and leaves the settings as they are;
// a missing or empty scope.txt beside levels files is an error. A folder of the
// layout before generations (REF<n>.txt) is read too.
// A state of another model, or any bad line, leaves them as they are too and says
// which file and line.
std::string loadScopeState(const Family& family, ScopeSettings& settings, const std::string& folder);

}  // namespace sim
