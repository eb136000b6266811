// The scaling of an import, as a scope's preamble or a file's header gives it.
#pragma once

// A sample interval and a step per level that are finite and positive, a value of
// the offset level and an offset that are finite, an offset within what its
// rounding to levels keeps (`largestOffset`), and volts that a double holds: the full
// scale (254 levels), the offset's and the value of level 0. Anything else would
// show as "inf V" or "nan V" in the host, as a waveform of no height, or at a level 0
// the rounding moved.
bool usableScaling(double xincr, double ymult, double yzero, double yoff, double largestOffset);
