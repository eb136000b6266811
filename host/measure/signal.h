// What the measurements read: a waveform's values at evenly spaced times, in the
// units its file gives them.
#pragma once

#include <span>
#include <string>

namespace measure {

struct Signal {
    std::span<const double> values;  // a plain waveform's, or an envelope's upper trace
    std::span<const double> lower;   // an envelope's lower trace, else empty
    double interval = 0;             // time between points
    std::string timeUnit = "s";
    std::string valueUnit = "V";
};

}  // namespace measure
