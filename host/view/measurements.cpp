#include "host/view/measurements.h"

#include <algorithm>
#include <cmath>

namespace view {

Measurements measure(const WaveformView& trace, uint32_t from, uint32_t to) {
    Measurements result;
    to = std::min<uint32_t>(to, uint32_t(trace.upper.size()));
    if (from >= to) return result;
    const bool envelope = trace.envelope();
    LONG lowest = envelope ? trace.lower[from] : trace.upper[from];
    LONG highest = trace.upper[from];
    // Sums of levels (of half levels for an envelope's middle), exact in doubles for
    // any record a scope holds, so that a symmetric signal's mean is 0 exactly.
    double sum = 0, squares = 0;
    for (uint32_t i = from; i < to; ++i) {
        const LONG top = trace.upper[i];
        const LONG bottom = envelope ? trace.lower[i] : top;
        highest = std::max(highest, top);
        lowest = std::min(lowest, bottom);
        const double level = (double(top) + bottom) / 2;
        sum += level;
        squares += level * level;
    }
    result.points = to - from;
    result.minimum = trace.volts(lowest);
    result.maximum = trace.volts(highest);
    result.peakToPeak = result.maximum - result.minimum;
    const double meanLevel = sum / result.points, meanSquareLevel = squares / result.points;
    const double zero = trace.zeroLevelValue, step = trace.voltsPerLevel;
    result.mean = zero + meanLevel * step;
    result.rms = std::sqrt(std::max(0.0, zero * zero + 2 * zero * step * meanLevel + step * step * meanSquareLevel));
    return result;
}

}  // namespace view
