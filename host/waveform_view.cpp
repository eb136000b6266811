/*
 * Turns the driver's waveform records into plain samples with their scaling, and those into a CSV
 * table or an SVG picture. withTraces lends out the samples in locked global memory, and viewOf
 * copies them beside the factors that scalingOf reads. seriesOf then converts levels to volts, and
 * both csvText and the view's svgPlot start from that series. The plotting works on a series
 * alone, so a table that never was a driver record can be drawn the same way.
 */
#include "host/waveform_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "host/files/csv_file.h"
#include "records/records.h"
#include "text/safe_text.h"
#include "win16/memory.h"

// The spans are valid only during `use`, since the memory is unlocked afterwards; a caller that
// needs the samples longer must copy them, as viewOf does.
void withTraces(HGLOBAL waveform, const TraceUse& use) {
    const void* record = GlobalLock(waveform);
    HGLOBAL samplesHandle = waveformRecord::sampleHandle.get(record);
    const LONG count = waveformRecord::sampleCount.get(record);
    const bool envelope = waveformRecord::envelope.get(record) != 0;
    GlobalUnlock(waveform);
    // `use` is called even without samples, so a caller sees empty spans and needs no case of its
    // own.
    if (!samplesHandle || count <= 0) {
        use({}, {});
        return;
    }
    const auto* samples = static_cast<const LONG*>(GlobalLock(samplesHandle));
    // An envelope's count covers both edges, the upper half stored first: 1000 samples are 500
    // upper ones followed by 500 lower ones. A plain waveform gives an empty lower span.
    const size_t points = size_t(envelope ? count / 2 : count);
    use({samples, points}, envelope ? std::span<const LONG>(samples + points, points) : std::span<const LONG>());
    GlobalUnlock(samplesHandle);
}

WaveformView viewOf(HGLOBAL waveform, HGLOBAL result) {
    WaveformView view = scalingOf(result);
    withTraces(waveform, [&view](std::span<const LONG> upper, std::span<const LONG> lower) {
        view.upper.assign(upper.begin(), upper.end());
        view.lower.assign(lower.begin(), lower.end());
    });
    return view;
}

WaveformView scalingOf(HGLOBAL result) {
    WaveformView view;
    const void* fields = GlobalLock(result);
    view.sampleInterval = acquisitionResult::sampleInterval.get(fields);
    // A full scale of 2.54 V gives 0.01 V per level.
    view.voltsPerLevel = acquisitionResult::fullScale.get(fields) / 254.0;
    view.zeroLevelValue = acquisitionResult::zeroLevelValue.get(fields);
    GlobalUnlock(result);
    return view;
}

// Zero, infinities and NaN skip the scaling and are written without a prefix. 2.5e-8 with "s" has
// exponent -3 in thousands, so it is scaled to 25 and written "25 ns".
std::string engineering(double value, const char* unit) {
    static const char* prefixes[] = {"p", "n", "u", "m", "", "k", "M", "G"};
    int index = 4;
    double scaled = value;
    if (value != 0 && std::isfinite(value)) {
        // The prefix of the value as shown to three digits: 999.99e-9 is "1 uV", not "1e+03 nV".
        char rounded[32];
        std::snprintf(rounded, sizeof rounded, "%.2e", value);
        int exponent = int(std::floor(std::log10(std::fabs(std::strtod(rounded, nullptr))) / 3));
        // Below the smallest prefix a value is written as it is ("6.9e-18 V").
        if (exponent < -4) exponent = 0;
        // Values beyond the largest prefix keep it: 5e13 V comes out as "5e+04 GV".
        exponent = std::min(exponent, 3);
        index = exponent + 4;
        scaled = value / std::pow(1000.0, exponent);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.3g %s%s", scaled, prefixes[index], unit);
    return text;
}

wavefile::Series seriesOf(const WaveformView& view) {
    wavefile::Series series;
    series.axis.xincr = view.sampleInterval;
    series.times = wavefile::timesOf(series.axis, view.upper.size());
    series.volts.resize(view.upper.size());
    // Stays empty for a plain waveform, as the view's lower samples are.
    series.lower.resize(view.lower.size());
    for (size_t i = 0; i < view.upper.size(); ++i) series.volts[i] = view.volts(view.upper[i]);
    for (size_t i = 0; i < view.lower.size(); ++i) series.lower[i] = view.volts(view.lower[i]);
    return series;
}

std::string csvText(const WaveformView& view) { return wavefile::csvText(seriesOf(view)); }

namespace {

// These leave a plot area of 700 by 374. The opening svg tag and its background in svgPlot spell
// out 800 and 480 as text, so a change of size must be made there too.
constexpr double width = 800, height = 480, left = 80, right = 20, top = 56, bottom = 50;
constexpr double plotWidth = width - left - right, plotHeight = height - top - bottom;
constexpr size_t pixelColumns = size_t(plotWidth);
// At 0.01 V per level a division is 0.25 V.
constexpr double levelsPerDivision = 25;

// A round step for about `divisions` grid divisions over the span.
double gridStep(double span, int divisions) {
    // Also keeps log10 below from a zero or negative argument.
    if (span <= 0) return 1;
    double raw = span / divisions;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // The first of 1, 2, 5 or 10 times the power of ten that reaches the raw step is taken: a span
    // of 3.3 over 8 divisions is 0.4125 raw and becomes 0.5.
    for (double multiple : {1.0, 2.0, 5.0, 10.0})
        if (raw <= multiple * magnitude) return multiple * magnitude;
    // Left for a raw step that rounding puts just above ten times its magnitude.
    return 10 * magnitude;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Only `content` is escaped. `extra` goes into the tag as it is, so it must be well-formed
// attributes beginning with a space.
std::string textElement(double x, double y, const std::string& anchor, const std::string& content,
                        const std::string& extra = "") {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
           text::xmlEscaped(content) + "</text>\n";
}

std::string gridLine(double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
           number(y2) + "\" stroke=\"#ddd\"/>\n";
}

// What the trace shows at one place across: the lowest and the highest value there.
struct Column {
    double x, low, high;
};

// A column per point, or per pixel when there are more points than pixels: every
// sample's extreme stays in its column, so that a one-point spike among a million
// points is as tall in the picture as in the data.
std::vector<Column> traceColumns(const wavefile::Series& series, const std::function<double(size_t)>& xOfPoint) {
    const size_t points = series.points();
    const bool perPixel = points > pixelColumns;
    std::vector<Column> columns;
    size_t lastPixel = 0;
    for (size_t i = 0; i < points; ++i) {
        const double a = series.volts[i];
        const double b = series.envelope() ? series.lower[i] : a;
        // Spreads the points evenly over the 700 columns. With 1400001 points, 2000 share a column
        // and the last one works out at 700, which the minimum brings back to 699. The divisor
        // cannot be 0, as this branch needs more than 700 points.
        const size_t pixel = perPixel ? std::min(pixelColumns - 1, i * pixelColumns / (points - 1)) : i;
        // Pixels never decrease along the series, so comparing with the last one is enough to know
        // when a column begins.
        if (!perPixel || columns.empty() || pixel != lastPixel) {
            // A pixel's column stands at the pixel's centre, the first at 80.5. The two values are
            // ordered here, so low and high hold even where the lower edge lies above the upper.
            columns.push_back({perPixel ? left + double(pixel) + 0.5 : xOfPoint(i), std::min(a, b), std::max(a, b)});
            lastPixel = pixel;
        } else {
            columns.back().low = std::min({columns.back().low, a, b});
            columns.back().high = std::max({columns.back().high, a, b});
        }
    }
    return columns;
}

}  // namespace

std::string svgPlot(const WaveformView& view, const PlotLabels& labels) {
    return svgPlot(seriesOf(view), labels, view.voltsPerLevel * levelsPerDivision);
}

// A voltsPerDivision of 0 or less leaves the volts per division out of the caption; the grid is
// chosen from the data either way.
std::string svgPlot(const wavefile::Series& series, const PlotLabels& labels, double voltsPerDivision) {
    const size_t points = series.points();
    const double interval = series.axis.xincr;
    const double start = points > 0 ? series.times.front() : 0.0;
    double duration = points > 1 ? series.times.back() - start : 1.0;
    // A single point, or times that do not advance, would make x() divide by zero; one second
    // stands in for the duration.
    if (!(duration > 0) || !std::isfinite(duration)) duration = 1.0;
    double low = 0, high = 0;
    for (size_t i = 0; i < points; ++i) {
        double a = series.volts[i];
        double b = series.envelope() ? series.lower[i] : a;
        // The range starts from the first sample, not from 0, so a small signal on a large offset
        // still fills the height.
        if (i == 0) low = high = a;
        low = std::min({low, a, b});
        high = std::max({high, a, b});
    }
    // A flat trace has no range to divide by. At a constant 2 V the range becomes 1 to 3, and the
    // margin below widens it to 0.9 to 3.1.
    if (high - low < 1e-12) {
        low -= 1;
        high += 1;
    }
    const double margin = (high - low) * 0.05;
    low -= margin;
    high += margin;
    auto x = [&](double seconds) { return left + (seconds - start) / duration * plotWidth; };
    // SVG counts downwards, so the highest voltage lands at 56 and the lowest at 430.
    auto y = [&](double volts) { return top + (high - volts) / (high - low) * plotHeight; };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"480\" viewBox=\"0 0 800 480\" "
                      "font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"800\" height=\"480\" fill=\"white\"/>\n";
    svg += textElement(width / 2, 22, "middle", labels.title, " font-size=\"15\"");
    // The time a division of the picture's own grid spans, whatever the record's length.
    const double timeStep = gridStep(duration, 10);
    svg += textElement(width / 2, 42, "middle",
                labels.model + ", source " + labels.source + ", " + engineering(interval, "s") + " per point (" +
                    engineering(timeStep, "s") + "/div)" +
                    (voltsPerDivision > 0 ? ", " + engineering(voltsPerDivision, "V") + "/div" : ""));
    // Lines fall on multiples of the step, not on the record's start. The small tolerances keep a
    // first or last line that rounding would push just outside the range.
    for (double t = std::ceil(start / timeStep - 1e-9) * timeStep; t <= start + duration * 1.0000001; t += timeStep) {
        svg += gridLine(x(t), top, x(t), height - bottom);
        // Repeated adding can leave a tiny remainder where zero is meant; it is labelled as 0
        // instead of a stray value such as 1e-20.
        svg += textElement(x(t), height - bottom + 18, "middle", engineering(std::fabs(t) < timeStep * 1e-6 ? 0.0 : t, "s"));
    }
    const double voltStep = gridStep(high - low, 8);
    // Data from -1 to 1 V has the range -1.1 to 1.1 after the margin and a step of 0.5, so the
    // lines stand at -1, -0.5, 0, 0.5 and 1.
    for (double v = std::ceil(low / voltStep) * voltStep; v <= high; v += voltStep) {
        svg += gridLine(left, y(v), width - right, y(v));
        svg += textElement(left - 6, y(v) + 4, "end", engineering(std::fabs(v) < voltStep * 1e-6 ? 0.0 : v, "V"));
    }
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(plotWidth) +
           "\" height=\"" + number(plotHeight) + "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += textElement(left + plotWidth / 2, height - 10, "middle", "time (s)");
    // The rotation turns about the label's own position, so its y must equal the one given to the
    // text.
    const std::string middle = number(top + plotHeight / 2);
    svg += textElement(18, top + plotHeight / 2, "middle", "voltage (V)", " transform=\"rotate(-90 18 " + middle + ")\"");

    // An empty series still gets its frame and grid. Past this point there is at least one column,
    // which the pop_back below relies on.
    if (points == 0) return svg + textElement(width / 2, height / 2, "middle", "no samples") + "</svg>\n";
    const std::vector<Column> columns = traceColumns(series, [&](size_t i) { return x(series.times[i]); });
    const auto vertex = [&y](double px, double volts) { return number(px) + "," + number(y(volts)) + " "; };
    std::string outline;
    for (const Column& column : columns) outline += vertex(column.x, column.high);
    // A plain waveform of a point per column is its line; anything else a band
    // from its upper edge back along its lower one.
    const bool line = !series.envelope() && points <= pixelColumns;
    // Going back from right to left along the low values closes the band without its edges
    // crossing.
    if (!line)
        for (auto column = columns.rbegin(); column != columns.rend(); ++column)
            outline += vertex(column->x, column->low);
    // Drops the space that vertex leaves after the last pair.
    outline.pop_back();
    if (line)
        return svg + "<polyline class=\"trace\" points=\"" + outline +
               "\" fill=\"none\" stroke=\"#3182bd\" stroke-width=\"1.5\" stroke-linejoin=\"round\"/>\n</svg>\n";
    return svg + "<polygon class=\"trace\" points=\"" + outline + "\" fill=\"" +
           (series.envelope() ? "#9ecae1" : "#3182bd") + "\" stroke=\"#3182bd\" stroke-width=\"1\"/>\n</svg>\n";
}
