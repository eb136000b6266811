#include "host/view/measurements.h"

#include <algorithm>

namespace view {

std::vector<measure::Measure> measureRange(const WaveformView& trace, uint32_t from, uint32_t to) {
    to = std::min<uint32_t>(to, uint32_t(trace.upper.size()));
    if (from >= to) return {};
    std::vector<double> upper, lower;
    upper.reserve(to - from);
    for (uint32_t i = from; i < to; ++i) upper.push_back(trace.volts(trace.upper[i]));
    if (trace.envelope()) {
        lower.reserve(to - from);
        for (uint32_t i = from; i < to; ++i) lower.push_back(trace.volts(trace.lower[i]));
    }
    measure::Signal signal;
    signal.values = upper;
    signal.lower = lower;
    signal.interval = trace.sampleInterval;
    return measure::measureSignal(signal);
}

}  // namespace view
