// The two states of a pulse waveform by the histogram method: the values
// histogrammed between their extremes, the histogram split at its middle, and the
// mode of each half taken as base (lower half) and top (upper half). Where a half
// has no mode that stands out (a ramp, a triangle) its extreme stands in.
#pragma once

#include <span>

namespace measure {

struct StateLevels {
    double minimum = 0, maximum = 0;
    double base = 0, top = 0;
    double amplitude() const { return top - base; }
    // The reference level at `percent` of the amplitude above the base.
    double reference(double percent) const { return base + amplitude() * percent / 100; }
};

// Of at least one value.
StateLevels stateLevels(std::span<const double> values);

}  // namespace measure
