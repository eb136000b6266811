// A waveform as a MATLAB file (level 5, which MATLAB, Octave and scipy.io read):
// the column vectors `time` and `volts` (an envelope: `upper` and `lower`), and the
// struct `header` of the file's fields, numbers as doubles and texts as char,
// with XZERO, XINCR, PT_OFF, XUNIT and YUNIT of the time axis always among them.
#pragma once

#include <string>

#include "host/files/series.h"

namespace wavefile {

// Written aside and renamed over `path`; "" or what went wrong, naming the file.
std::string writeMat(const std::string& path, const Series& series);
// "" or what is wrong with the file.
std::string readMat(const std::string& path, Series& series);

}  // namespace wavefile
