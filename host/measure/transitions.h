// The transitions of a pulse waveform between its base and top states: each a
// passage from one side of the 10 % .. 90 % reference band to the other, so that
// noise within the band counts no edge. Crossing instants are interpolated
// linearly between the two points around the reference level, in units of points.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "host/measure/state_levels.h"

namespace measure {

struct Transition {
    bool rising = false;
    double low = 0;          // where it crosses the 10 % level (the last crossing before it leaves)
    double middle = 0;       // where it crosses the 50 % level (the last crossing before it arrives)
    double high = 0;         // where it crosses the 90 % level
    std::size_t start = 0;   // the last point on the side it leaves
    std::size_t arrival = 0; // the first point on the side it reaches
    // Its 10-90 % duration in points.
    double duration() const { return rising ? high - low : low - high; }
};

// Of a waveform whose amplitude is above 0.
std::vector<Transition> transitionsOf(std::span<const double> values, const StateLevels& levels);

}  // namespace measure
