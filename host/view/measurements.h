// What the page shows of the trace in view beside the plot, in volts.
#pragma once

#include <cstdint>

#include "host/waveform_view.h"

namespace view {

struct Measurements {
    uint32_t points = 0;  // 0: nothing measured, the rest is 0
    double minimum = 0, maximum = 0, peakToPeak = 0, mean = 0, rms = 0;
};

// Over points from..to (end excluded, kept within the record). An envelope's
// minimum is its lower trace's, its maximum its upper's; its mean and RMS are of
// the middle of the two.
Measurements measure(const WaveformView& trace, uint32_t from, uint32_t to);

}  // namespace view
