/*
 * Passes one series to a writer for each output whose name is not empty, and formats measures as
 * lines or as a JSON object. The CSV and plot texts go through writeText together with the report;
 * the MAT and HDF5 writers get only a file name and the series. The two formatters return what
 * they build and print nothing.
 */
#include "host/cli/series_outputs.h"

#include <cstdio>

#include "host/cli/command_output.h"
#include "host/files/csv_file.h"
#include "host/files/hdf5_file.h"
#include "host/files/mat_file.h"
#include "host/flows/messages.h"

bool writeSeriesFiles(const wavefile::Series& series, const SeriesFiles& files, const PlotLabels& labels,
                      double voltsPerDivision, Report& report) {
    bool written = true;
    if (!files.csv.empty()) written = writeText(files.csv, wavefile::csvText(series), report) && written;
    // Each writer returns "" or the reason it failed; a failure is said and the loop goes on to
    // the next file.
    for (const auto& [file, write] : {std::pair{files.mat, &wavefile::writeMat}, std::pair{files.hdf5, &wavefile::writeHdf5}}) {
        if (file.empty()) continue;
        if (std::string error = write(file, series); !error.empty()) {
            say(error);
            written = false;
        }
    }
    // writeText stands before `&& written`, so the plot is still attempted after an earlier output
    // failed.
    if (!files.plot.empty())
        written = writeText(files.plot, svgPlot(series, labels, voltsPerDivision), report) && written;
    return written;
}

namespace {

// Percentages and other units given as numbers, the rest with an engineering prefix.
std::string valueText(const measure::Measure& m) {
    // Three significant digits and no prefix: 12.345 gives "12.3 %".
    if (m.unit == "%") {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g %%", m.value);
        return text;
    }
    return engineering(m.value, m.unit.c_str());
}

}  // namespace

std::string measuresText(const std::vector<measure::Measure>& measures) {
    std::string text;
    for (const measure::Measure& m : measures)
        text += measure::measureLabel(m.name) + ": " + (m.present() ? valueText(m) : "none (" + m.absent + ")") + "\n";
    return text;
}

nlohmann::ordered_json measuresJson(const std::vector<measure::Measure>& measures) {
    // Starts as an object so that an empty list gives {} and not null.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const measure::Measure& m : measures) {
        if (m.present()) json[m.name] = {{"value", m.value}, {"unit", m.unit}};
        else json[m.name] = {{"unit", m.unit}, {"absent", m.absent}};
    }
    return json;
}
