/*
 * Converts a stretch of the trace from levels to volts and passes it on to be measured.
 */
#include "host/view/measurements.h"

#include <algorithm>

namespace view {

std::vector<measure::Measure> measureRange(const WaveformView& trace, uint32_t from, uint32_t to) {
    to = std::min<uint32_t>(to, uint32_t(trace.upper.size()));
    // Also keeps to - from below from wrapping around: from 300 in a record of 200 points ends
    // here.
    if (from >= to) return {};
    const auto voltsOf = [&](const std::vector<LONG>& levels) {
        std::vector<double> volts;
        volts.reserve(to - from);
        for (uint32_t i = from; i < to; ++i) volts.push_back(trace.volts(levels[i]));
        return volts;
    };
    const std::vector<double> upper = voltsOf(trace.upper);
    // Without an envelope there is one value a point, and lower stays empty.
    const std::vector<double> lower = trace.envelope() ? voltsOf(trace.lower) : std::vector<double>();
    measure::Signal signal;
    signal.values = upper;
    signal.lower = lower;
    signal.interval = trace.sampleInterval;
    return measure::measureSignal(signal);
}

}  // namespace view
