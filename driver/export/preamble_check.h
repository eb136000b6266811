// What a waveform preamble cannot describe, checked before a send or a save puts
// anything on the bus or on the disk.
#pragma once

#include "win16/types.h"

// The message to show for the sample interval and YMULT of a waveform, 0 when both
// can be described. XINCR goes out without its sign, so a refused interval (-1.0 after
// a silent clock check) would become 1 s a point; an interval of 0 is a file that no
// reader takes. A span beyond the largest step gives YMULT -1.0, which would invert
// every level under the positive YMULT written.
WORD preambleRefusal(double sampleInterval, double ymult);
