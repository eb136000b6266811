// The scaling of an import, as a scope's preamble or a file's header gives it.
#pragma once

// A sample interval and a step per level that are finite and positive, a value of
// the offset level and an offset that are finite: anything else would show as
// "inf V" or "nan V" in the host, or as a waveform of no height.
bool usableScaling(double xincr, double ymult, double yzero, double yoff);
