// A scope's state kept in a folder between runs, as text: scope.txt holds the
// settings and the reference preambles (one "key value..." line each, '#' starts a
// comment), REF<n>.txt the levels of each reference that holds a curve. Faults
// are not kept.
#pragma once

#include <string>

#include "sim/scope_settings.h"

namespace sim {

// "" or what went wrong.
std::string saveScopeState(const Family& family, const ScopeSettings& settings, const std::string& folder);
// A folder without scope.txt holds no state yet and leaves the settings as they are.
// A state of another model, or any bad line, leaves them as they are too and says
// which file and line.
std::string loadScopeState(const Family& family, ScopeSettings& settings, const std::string& folder);

}  // namespace sim
