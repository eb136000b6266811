// The measurements a scope shows of a waveform, as IEEE 181 defines them where it
// does: base and top by the histogram method; amplitude, extremes, mean, RMS and AC
// RMS of the record and of its whole cycles; period and frequency from the 50 %
// crossings over whole cycles; positive and negative width, duty cycle; rise and
// fall time between the 10 % and 90 % levels; overshoot and preshoot in percent of
// the amplitude. A measure the record cannot give carries the reason instead.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "host/measure/signal.h"

namespace measure {

struct Measure {
    std::string name;    // "rise_time"
    double value = NAN;  // in `unit`, when present
    std::string unit;    // "s", "V", "Hz", "%"
    std::string absent;  // why there is no value, "" when there is one
    bool present() const { return absent.empty(); }
};

// Every measure, in a fixed order, each present or absent with its reason.
std::vector<Measure> measureSignal(const Signal& signal);

// The measure of that name; nullptr for a name that is none.
const Measure* findMeasure(const std::vector<Measure>& measures, const std::string& name);

// "rise time" of "rise_time".
std::string measureLabel(const std::string& name);

}  // namespace measure
