// YOFF and YZERO of a preamble: the vertical offset in levels, or in volts when it
// is too large for the waveform's level range.
#pragma once

#include "win16/types.h"

struct PreambleSplit {
    LONG yoff;
    double yzero;
};

PreambleSplit splitPreamble(double ymult, double verticalOffset, LONG upperLimit);
