/*
 * Turns a table of volts into a waveform record together with the scaling that reads it back. A
 * first pass finds the extremes over both value columns, a second rounds each value to a level,
 * and one record takes the upper levels followed by the lower ones. On each failure `error` is set
 * and the waveform stays 0.
 */
#include "host/view/table_trace.h"

#include <algorithm>
#include <cmath>

#include "host/flows/waveform_output.h"
#include "host/waveforms.h"

namespace view {

namespace {

constexpr double levelSpan = 250;  // within the host's limits of -128 and 127

}  // namespace

TableWaveform waveformOfTable(const wavefile::Series& table, const std::string& name, std::string& error) {
    TableWaveform made;
    if (table.points() < 2) {
        error = "the table holds fewer than two points";
        return made;
    }
    // Written as a negation so that a NaN step is refused too.
    if (!(table.axis.xincr > 0) || !std::isfinite(table.axis.xincr)) {
        error = "the table's times do not rise";
        return made;
    }
    auto [low, high] = std::minmax_element(table.volts.begin(), table.volts.end());
    double lowest = *low, highest = *high;
    for (double v : table.lower) {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    WaveformView& view = made.view;
    view.sampleInterval = table.axis.xincr;
    view.zeroLevelValue = (lowest + highest) / 2;
    // From 0 V to 5 V the middle is 2.5 and a level 0.02 V, so the ends land on -125 and 125. A
    // flat table takes 1, which avoids dividing by zero.
    view.voltsPerLevel = highest > lowest ? (highest - lowest) / levelSpan : 1;
    const auto level = [&view](double volts) {
        return LONG(std::lround((volts - view.zeroLevelValue) / view.voltsPerLevel));
    };
    for (double v : table.volts) view.upper.push_back(level(v));
    for (double v : table.lower) view.lower.push_back(level(v));
    std::vector<LONG> samples = view.upper;
    samples.insert(samples.end(), view.lower.begin(), view.lower.end());
    made.waveform = newWaveform(name);
    if (!made.waveform || !setSamples(made.waveform, samples, view.envelope())) {
        if (made.waveform) freeWaveform(made.waveform);
        made.waveform = 0;
        error = "no memory for the table's waveform";
        return made;
    }
    describeForTheHost(made.waveform, view.sampleInterval, 254 * view.voltsPerLevel, view.zeroLevelValue);
    return made;
}

}  // namespace view
