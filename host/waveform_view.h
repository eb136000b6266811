// A host waveform as volts against seconds: what the plot, the table and the
// summary show. A level L stands for zeroLevelValue + L x voltsPerLevel.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/files/series.h"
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
// The scaling alone, a view without samples.
WaveformView scalingOf(HGLOBAL acquisitionResult);
// The samples of a waveform record where the host keeps them, locked while `use`
// runs: a plain waveform's samples as `upper`, or an envelope's two traces.
using TraceUse = std::function<void(std::span<const LONG> upper, std::span<const LONG> lower)>;
void withTraces(HGLOBAL waveform, const TraceUse& use);

// "12.5 us", "-300 mV", "2 s": three significant digits and an engineering prefix.
std::string engineering(double value, const char* unit);

// Volts against seconds from 0 at the first point.
wavefile::Series seriesOf(const WaveformView& view);
// Time and value columns (time, upper, lower for an envelope), with a header line.
std::string csvText(const WaveformView& view);

// What a plot says of its waveform besides the samples.
struct PlotLabels {
    std::string title;   // the waveform's name
    std::string model;   // the driver build that brought it
    std::string source;  // where it came from: CH1 ..., or a file
};
// Volts against seconds with labelled axes, grid and engineering units, the model,
// source, sample interval and volts per division. A record longer than the plot is
// wide, and an envelope, is drawn as the band between the lowest and the highest
// value of each pixel column, so that no sample's extreme is lost.
std::string svgPlot(const WaveformView& view, const PlotLabels& labels);
// The same of volts against the series' times; the volts per division of the
// scope's scale are named when above 0.
std::string svgPlot(const wavefile::Series& series, const PlotLabels& labels, double voltsPerDivision);
