// A host waveform as volts against seconds: what the plot, the table and the
// summary show. A level L stands for zeroLevelValue + L x voltsPerLevel.
#pragma once

#include <string>
#include <vector>

#include "win16/types.h"

struct WaveformView {
    std::vector<LONG> upper;  // the samples of a plain waveform, or the upper trace
    std::vector<LONG> lower;  // the lower trace of an envelope, else empty
    double sampleInterval = 0;
    double voltsPerLevel = 0;
    double zeroLevelValue = 0;
    bool envelope() const { return !lower.empty(); }
    double volts(LONG level) const { return zeroLevelValue + level * voltsPerLevel; }
};

// The view of a waveform record, with the scaling of an acquisition result record.
WaveformView viewOf(HGLOBAL waveform, HGLOBAL acquisitionResult);

// "12.5 us", "-300 mV", "2 s": three significant digits and an engineering prefix.
std::string engineering(double value, const char* unit);

// Time and value columns (time, upper, lower for an envelope), with a header line.
std::string csvText(const WaveformView& view);
// Volts against seconds with axes, grid and engineering units; an envelope is a band.
std::string svgPlot(const WaveformView& view, const std::string& title);
