// A waveform as volts against seconds, whichever file it came from or goes to:
// what the CSV, MATLAB and HDF5 files hold, what the measurements read.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace wavefile {

// Point i lies at xzero + xincr x (i - ptOff), as a waveform header says it.
struct TimeAxis {
    double xzero = 0;
    double xincr = 0;
    double ptOff = 0;
    double at(std::size_t index) const { return xzero + xincr * (double(index) - ptOff); }
};

// A header field as the file wrote it: "YMULT" "4.0000E-3", "WFID" "Ch1, DC coupling".
using Field = std::pair<std::string, std::string>;

struct Series {
    std::vector<double> times;  // seconds (of timeUnit) of every point
    std::vector<double> volts;  // a plain waveform's values, or an envelope's upper trace
    std::vector<double> lower;  // an envelope's lower trace, else empty
    TimeAxis axis;              // the spacing the times keep
    std::string timeUnit = "s";
    std::string valueUnit = "V";
    std::vector<Field> header;  // the fields of the file it came from, in order, each once
    bool envelope() const { return !lower.empty(); }
    std::size_t points() const { return volts.size(); }
};

// The times of the axis for `points` points.
std::vector<double> timesOf(const TimeAxis& axis, std::size_t points);

// The value of a header field, nullptr when the series has none of that name
// (names compared without regard to case).
const std::string* fieldOf(const Series& series, std::string_view name);

// A unit as the files of this family and later writers spell it, in the short form
// a reader expects: "Volts" -> "V", "S" -> "s"; any other unit as it is.
std::string shortUnit(std::string_view unit);

}  // namespace wavefile
