/*
 * Turns a series into comma-separated text and such text back into a series. Reading goes line by
 * line: a line is cut into cells, the first line may be a header that gives units and the column
 * count, and later rows must keep that count. The rows fill the vectors first; only then is the
 * time axis derived from the first and last time and each point checked against it. A reading that
 * fails returns its message and can leave the series partly filled.
 */
#include "host/files/csv_file.h"

#include <algorithm>
#include <cmath>

#include "host/files/field_numbers.h"
#include "host/files/number_text.h"

namespace wavefile {

namespace {

// Longer lines are no table of numbers.
constexpr std::size_t longestLine = 1024;

// The cells of a line, up to four (a fourth is already one too many).
std::size_t cellsOf(std::string_view line, std::string_view (&cells)[4]) {
    // Empty cells count: "1,2," gives three cells, the last one empty. Cutting stops at the
    // fourth, so a longer line also reports 4 and is refused by the column checks.
    std::size_t count = 0;
    while (count < 4) {
        const std::size_t comma = line.find(',');
        cells[count++] = line.substr(0, comma);
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    return count;
}

std::string unitOf(std::string_view name) {
    name = trimmed(name);
    // The last underscore counts: "upper_V" gives "V", and a name without an underscore gives no
    // unit.
    const std::size_t underscore = name.rfind('_');
    return underscore == std::string_view::npos ? "" : std::string(name.substr(underscore + 1));
}

std::string lineError(std::size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

}  // namespace

std::string csvText(const Series& series) {
    std::string text = "time_" + series.timeUnit +
                       (series.envelope() ? ",upper_" + series.valueUnit + ",lower_" + series.valueUnit
                                          : ",value_" + series.valueUnit) +
                       "\n";
    // The bytes per line are only an estimate to save reallocations; the text still grows when
    // numbers run longer.
    text.reserve(text.size() + series.points() * (series.envelope() ? 40 : 28));
    for (std::size_t i = 0; i < series.points(); ++i) {
        appendNumber(text, series.times[i]);
        text += ',';
        appendNumber(text, series.volts[i]);
        if (series.envelope()) {
            text += ',';
            appendNumber(text, series.lower[i]);
        }
        text += '\n';
    }
    return text;
}

std::string readCsv(std::string_view text, Series& series) {
    series = {};
    // Line breaks plus one is an upper bound on the points, enough to reserve the vectors once.
    const std::size_t lines = std::size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    std::size_t columns = 0;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Checked before the line is cut or quoted in a message, which bounds the work spent on
        // text that is no table.
        if (line.size() > longestLine) return lineError(number, "longer than any line of a waveform table");
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trimmed(line).empty()) continue;
        std::string_view cells[4];
        const std::size_t count = cellsOf(line, cells);
        double values[3];
        if (number == 1 && !decimalNumber(cells[0], values[0])) {
            // The header line names the columns and their units.
            if (count != 2 && count != 3) return lineError(number, "a waveform table has 2 or 3 columns");
            series.timeUnit = unitOf(cells[0]);
            series.valueUnit = unitOf(cells[1]);
            columns = count;
            continue;
        }
        // Without a header the first row sets the column count for the rest.
        if (columns == 0) columns = count;
        if (count != columns)
            return lineError(number, std::to_string(count) + " columns where the table has " + std::to_string(columns));
        // Must come before the loop below: a row can have four cells, but values has room for
        // three.
        if (columns != 2 && columns != 3) return lineError(number, "a waveform table has 2 or 3 columns");
        for (std::size_t c = 0; c < count; ++c)
            if (!decimalNumber(cells[c], values[c]))
                return lineError(number, "\"" + std::string(trimmed(cells[c]).substr(0, 30)) + "\" in column " +
                                             std::to_string(c + 1) + " is not a finite number");
        if (series.times.empty()) {
            series.times.reserve(lines);
            series.volts.reserve(lines);
            if (columns == 3) series.lower.reserve(lines);
        }
        series.times.push_back(values[0]);
        series.volts.push_back(values[1]);
        if (columns == 3) series.lower.push_back(values[2]);
    }
    const std::size_t points = series.times.size();
    if (points < 2) return "a waveform table needs at least two points, to give the time between them";
    TimeAxis& axis = series.axis;
    axis.xzero = series.times.front();
    // The step is the mean over the whole table, so rounding in single times hardly moves it: four
    // points from 0 to 6 give 6 / 3 = 2.
    axis.xincr = (series.times.back() - series.times.front()) / double(points - 1);
    // Written as a negation so that NaN fails as well. The difference of two finite times can
    // still overflow to infinity, hence the second test.
    if (!(axis.xincr > 0) || !std::isfinite(axis.xincr)) return "the times do not rise";
    // A point a hundredth of a step from its place still keeps its place.
    for (std::size_t i = 0; i < points; ++i)
        if (std::fabs(series.times[i] - axis.at(i)) > axis.xincr / 100)
            return "the time of point " + std::to_string(i) + " (" + numberText(series.times[i]) +
                   ") is not evenly spaced from the others";
    return "";
}

}  // namespace wavefile
