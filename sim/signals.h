// What the simulated scope has acquired: the curve and preamble of each source.
// Channel signals are functions of time (point i at i * XINCR), so every curve of
// the same settings is the same.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/scope_settings.h"

namespace sim {

// A channel or math waveform is there while it is on, a reference once written.
bool holdsData(const ScopeSettings& settings, Source source);
Preamble preambleOf(const ScopeSettings& settings, Source source);
// The number of levels in the source's record, whether it is on or not; 0 for a
// reference that holds nothing.
DWORD curveLength(const ScopeSettings& settings, Source source);
// The whole record in levels; in envelope form (lower, upper) pairs, so its length
// is even. Empty when the source holds no data.
std::vector<int8_t> curveOf(const ScopeSettings& settings, Source source);

}  // namespace sim
