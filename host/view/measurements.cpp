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
    double sum = 0, squares = 0;  // of volts
    for (uint32_t i = from; i < to; ++i) {
        const LONG top = trace.upper[i];
        const LONG bottom = envelope ? trace.lower[i] : top;
        highest = std::max(highest, top);
        lowest = std::min(lowest, bottom);
        const double volts = trace.zeroLevelValue + (double(top) + bottom) / 2 * trace.voltsPerLevel;
        sum += volts;
        squares += volts * volts;
    }
    result.points = to - from;
    result.minimum = trace.volts(lowest);
    result.maximum = trace.volts(highest);
    result.peakToPeak = result.maximum - result.minimum;
    result.mean = sum / result.points;
    result.rms = std::sqrt(squares / result.points);
    return result;
}

}  // namespace view
