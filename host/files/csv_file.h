// A waveform as a table of comma-separated values: a header line
// "time_s,value_V" (an envelope: "time_s,upper_V,lower_V"), then a line per
// point. Numbers are written as the shortest text that reads back as the same
// double, so that a table read back holds the very volts and times written.
#pragma once

#include <string>
#include <string_view>

#include "host/files/series.h"

namespace wavefile {

std::string csvText(const Series& series);

// A table of two columns (time, value) or three (time, upper, lower), with or
// without its header line (its names' "_unit" ends give the units). The times rise
// evenly. "" or what is wrong, naming the line.
std::string readCsv(std::string_view text, Series& series);

}  // namespace wavefile
