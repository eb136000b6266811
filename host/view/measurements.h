// What the page shows of the trace in view beside the plot: the host's measures of
// the points in view, in volts and seconds.
#pragma once

#include <cstdint>
#include <vector>

#include "host/measure/measures.h"
#include "host/waveform_view.h"

namespace view {

// Over points from..to (end excluded, kept within the record); none for no points.
std::vector<measure::Measure> measureRange(const WaveformView& trace, uint32_t from, uint32_t to);

}  // namespace view
