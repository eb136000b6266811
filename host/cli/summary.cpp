/*
 * Reduces a waveform to its point count, timing and extremes, then words that as lines, as one
 * line or as JSON. The summarize overloads differ in where samples come from: a series holds
 * volts, while a view or a waveform record holds integer levels with a scaling. fromLevels records
 * which it was; minimum() and maximum() hide the difference, and the formatters use it to leave
 * out level values. The overloads do not fill in name, source, file or readBy, so these must be
 * set before formatting.
 */
#include "host/cli/summary.h"

#include <algorithm>

#include "text/safe_text.h"

namespace {

// With 0.02 V per level and 0.5 V at level 0, level -50 is 0.5 - 1.0 = -0.5 V.
double volts(const WaveformSummary& s, long level) { return s.zeroLevelValue + double(level) * s.voltsPerLevel; }

// The points and the extreme levels of both traces.
void takeTraces(WaveformSummary& summary, std::span<const LONG> upper, std::span<const LONG> lower) {
    // Only the upper trace is counted: an envelope of 500 pairs has 500 points.
    summary.points = upper.size();
    summary.envelope = !lower.empty();
    // The first trace with samples sets the extremes and a later one widens them. Comparing with
    // the initial 0 instead would turn levels 10 to 40 into 0 to 40. Without samples both stay 0,
    // and the formatters skip them because points is 0.
    bool any = false;
    for (std::span<const LONG> trace : {upper, lower}) {
        if (trace.empty()) continue;
        auto [low, high] = std::minmax_element(trace.begin(), trace.end());
        summary.lowestLevel = any ? std::min<long>(summary.lowestLevel, *low) : *low;
        summary.highestLevel = any ? std::max<long>(summary.highestLevel, *high) : *high;
        any = true;
    }
}

WaveformSummary scaled(const WaveformView& view) {
    WaveformSummary summary;
    summary.sampleInterval = view.sampleInterval;
    summary.voltsPerLevel = view.voltsPerLevel;
    summary.zeroLevelValue = view.zeroLevelValue;
    return summary;
}

}  // namespace

// Levels grow with volts only for a positive step.
double WaveformSummary::minimum() const {
    // With a step of -0.01 V and level 0 at 0 V, levels -100 to 50 are 1.0 V and -0.5 V, so the
    // minimum comes from the highest level.
    return fromLevels ? std::min(volts(*this, lowestLevel), volts(*this, highestLevel)) : lowestVolts;
}
double WaveformSummary::maximum() const {
    return fromLevels ? std::max(volts(*this, lowestLevel), volts(*this, highestLevel)) : highestVolts;
}

WaveformSummary summarize(const wavefile::Series& series) {
    WaveformSummary summary;
    // The level and scaling fields keep their zeros and must not be read as measured values.
    summary.fromLevels = false;
    summary.points = series.points();
    summary.envelope = series.envelope();
    summary.sampleInterval = series.axis.xincr;
    summary.valueUnit = series.valueUnit;
    for (const std::vector<double>* trace : {&series.volts, &series.lower}) {
        if (trace->empty()) continue;
        const auto [low, high] = std::minmax_element(trace->begin(), trace->end());
        // The main trace sets the extremes and the lower one widens them: 0.2 to 1.5 with -0.3 to
        // 0.9 gives -0.3 to 1.5.
        const bool first = trace == &series.volts;
        summary.lowestVolts = first ? *low : std::min(summary.lowestVolts, *low);
        summary.highestVolts = first ? *high : std::max(summary.highestVolts, *high);
    }
    return summary;
}

WaveformSummary summarize(const WaveformView& view) {
    WaveformSummary summary = scaled(view);
    takeTraces(summary, view.upper, view.lower);
    return summary;
}

WaveformSummary summarize(HGLOBAL waveform, HGLOBAL acquisitionResult) {
    WaveformSummary summary = scaled(scalingOf(acquisitionResult));
    // The spans are used up inside the callback; only the numbers taken from them outlive it.
    withTraces(waveform, [&summary](std::span<const LONG> upper, std::span<const LONG> lower) {
        takeTraces(summary, upper, lower);
    });
    return summary;
}

std::string summaryText(const WaveformSummary& s) {
    std::string text = "name: " + text::shown(s.name) + "\n";
    if (!s.source.empty()) text += "source: " + text::shown(s.source) + "\n";
    // "-" is a stream and not a name worth showing, so it is left out here, though summaryJson
    // keeps it.
    if (!s.file.empty() && s.file != "-") text += "file: " + text::shown(s.file) + "\n";
    if (!s.readBy.empty()) text += "read by " + text::shown(s.readBy) + "\n";
    text += "points: " + std::to_string(s.points) + "\n";
    text += std::string("envelope: ") + (s.envelope ? "yes" : "no") + "\n";
    text += "sample interval: " + engineering(s.sampleInterval, "s") + "\n";
    text += "duration: " + engineering(s.duration(), "s") + "\n";
    const char* unit = s.valueUnit.c_str();
    // Without points the extremes are only initial zeros, so the lines are left out rather than
    // showing 0 V.
    if (s.points > 0) {
        text += "minimum: " + engineering(s.minimum(), unit) + "\n";
        text += "maximum: " + engineering(s.maximum(), unit) + "\n";
        text += "peak-to-peak: " + engineering(s.maximum() - s.minimum(), unit) + "\n";
    }
    // All that follows describes driver levels, which a summary in volts does not have.
    if (!s.fromLevels) return text;
    if (s.points > 0) {
        // Levels -100 to 50 read "150 levels (-100 to 50 of -128 to 127)": the difference, not the
        // count of distinct levels.
        text += "level range: " + std::to_string(s.highestLevel - s.lowestLevel) + " levels (" +
                std::to_string(s.lowestLevel) + " to " + std::to_string(s.highestLevel) + " of -128 to 127)\n";
    }
    text += "volts per level: " + engineering(s.voltsPerLevel, "V") + "\n";
    text += "value of level 0: " + engineering(s.zeroLevelValue, "V") + "\n";
    return text;
}

std::string summaryLine(const WaveformSummary& s, const std::string& capture) {
    std::string line = text::shown(s.name) + " " + capture + ": " + std::to_string(s.points) + " points";
    // A capture without points ends after "0 points", apart from the file name.
    if (s.points > 0)
        line += ", " + engineering(s.minimum(), "V") + " to " + engineering(s.maximum(), "V") + " (" +
                engineering(s.maximum() - s.minimum(), "V") + " peak-to-peak)";
    if (!s.file.empty() && s.file != "-") line += ", " + text::shown(s.file);
    return line + "\n";
}

nlohmann::ordered_json summaryJson(const WaveformSummary& s) {
    // ordered_json keeps the order of insertion, so the order of these statements is the order of
    // the keys in the output.
    nlohmann::ordered_json json = {{"name", s.name}};
    if (!s.source.empty()) json["source"] = s.source;
    if (!s.file.empty()) json["file"] = s.file;
    if (!s.readBy.empty()) json["read_by"] = s.readBy;
    json["points"] = s.points;
    json["envelope"] = s.envelope;
    json["sample_interval"] = s.sampleInterval;
    json["duration"] = s.duration();
    // The keys are absent, not null or 0, when there are no points; a reader has to test for them.
    if (s.points > 0) {
        json["minimum"] = s.minimum();
        json["maximum"] = s.maximum();
        json["peak_to_peak"] = s.maximum() - s.minimum();
    }
    if (!s.fromLevels) return json;
    // Kept apart from the scaling below, which is given even for a waveform without points.
    if (s.points > 0) {
        json["lowest_level"] = s.lowestLevel;
        json["highest_level"] = s.highestLevel;
    }
    json["volts_per_level"] = s.voltsPerLevel;
    json["value_of_level_0"] = s.zeroLevelValue;
    return json;
}
