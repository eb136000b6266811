// Volts as the 1-byte levels a scope of this family keeps: the smallest of its
// vertical scale steps that holds them, and a value of level 0 that is a whole
// number of levels, so that the driver sends the levels as they are. The Python
// module's Waveform.from_volts and the flows' waveforms read from other files both
// choose so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The volts per level of a scope's vertical scale: 1/25 of a volts-per-division step
// of 2 mV, 5 mV, 10 mV ... 5 kV, the steps the driver sends.
std::vector<double> scaleSteps();

struct ScaleChoice {
    std::vector<int8_t> levels;
    double voltsPerLevel = 0;
    double zeroLevelValue = 0;  // the volts of level 0
};

// Levels for the volts with that volts per level (0: the smallest scale step that
// holds them). "" or what is wrong with the volts.
std::string chooseScale(const double* volts, std::size_t count, double voltsPerLevel, ScaleChoice& choice);
