// A waveform as the Python module keeps it between calls: its levels and scaling,
// free of the host's records, which live only during one call into the driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win16/types.h"

struct WaveformData {
    std::vector<int8_t> upper;  // a plain waveform's levels, or an envelope's upper trace
    std::vector<int8_t> lower;  // an envelope's lower trace, else empty
    bool envelope = false;
    double sampleInterval = 0;
    double fullScale = 0;       // 254 x volts per level, as the host's info record keeps it
    double zeroLevelValue = 0;  // the volts of level 0
    std::string name;
    LONG firstMarker = 0, secondMarker = 0;
    std::string model;  // the build that made it, which also saves and describes it
    // A file kvx's own readers read: its volts at the file's resolution (which the
    // 1-byte levels only approach) and the time of its first point; else empty and 0.
    std::vector<double> fileUpper, fileLower;
    double startTime = 0;
};

// A waveform record that has the host's side of its records (describeForTheHost),
// with the scaling of its acquisition result record.
WaveformData waveformData(HGLOBAL waveform, HGLOBAL acquisitionResult);
// A new host waveform in the host's list holding the data, with the host's side of
// its records and the data's markers; 0 when there is no memory for it.
HGLOBAL hostWaveform(const WaveformData& data);

// Levels for the volts by the scope's scale choice (host/scale_choice.h).
// "" or what is wrong with the volts.
std::string levelsFromVolts(const double* volts, size_t count, double voltsPerLevel, WaveformData& data);
