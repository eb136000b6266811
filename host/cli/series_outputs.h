// What a kvx command writes and prints of a waveform's volts besides its ISF file:
// the CSV table, the MATLAB and HDF5 files, the plot, and the measurements.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/cli/report.h"
#include "host/files/series.h"
#include "host/measure/measures.h"
#include "host/waveform_view.h"

struct SeriesFiles {
    std::string csv, mat, hdf5, plot;  // "" for none; "-" standard output (CSV and plot)
};

// Each file named, aside and renamed; false after saying why one was not written.
bool writeSeriesFiles(const wavefile::Series& series, const SeriesFiles& files, const PlotLabels& labels,
                      double voltsPerDivision, Report& report);

// A line a measure: "frequency: 1 kHz", "rise time (10-90 %): none (no rising edge ...)".
std::string measuresText(const std::vector<measure::Measure>& measures);
// {"frequency": {"value": 1000.0, "unit": "Hz"}, "rise_time": {"unit": "s", "absent": "..."}}
nlohmann::ordered_json measuresJson(const std::vector<measure::Measure>& measures);
