#include "host/waveform_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "records/records.h"
#include "win16/memory.h"

WaveformView viewOf(HGLOBAL waveform, HGLOBAL result) {
    WaveformView view;
    const void* record = GlobalLock(waveform);
    HGLOBAL samplesHandle = waveformRecord::sampleHandle.get(record);
    const LONG count = waveformRecord::sampleCount.get(record);
    const bool envelope = waveformRecord::envelope.get(record) != 0;
    GlobalUnlock(waveform);
    if (samplesHandle && count > 0) {
        const auto* samples = static_cast<const LONG*>(GlobalLock(samplesHandle));
        const LONG points = envelope ? count / 2 : count;
        view.upper.assign(samples, samples + points);
        if (envelope) view.lower.assign(samples + points, samples + 2 * points);
        GlobalUnlock(samplesHandle);
    }
    const void* fields = GlobalLock(result);
    view.sampleInterval = acquisitionResult::sampleInterval.get(fields);
    view.voltsPerLevel = acquisitionResult::fullScale.get(fields) / 254.0;
    view.zeroLevelValue = acquisitionResult::zeroLevelValue.get(fields);
    GlobalUnlock(result);
    return view;
}

std::string engineering(double value, const char* unit) {
    static const char* prefixes[] = {"p", "n", "u", "m", "", "k", "M", "G"};
    int index = 4;
    double scaled = value;
    if (value != 0 && std::isfinite(value)) {
        int exponent = int(std::floor(std::log10(std::fabs(value)) / 3));
        exponent = std::clamp(exponent, -4, 3);
        index = exponent + 4;
        scaled = value / std::pow(1000.0, exponent);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.3g %s%s", scaled, prefixes[index], unit);
    return text;
}

std::string csvText(const WaveformView& view) {
    std::string text = view.envelope() ? "time_s,upper_V,lower_V\n" : "time_s,value_V\n";
    char line[96];
    for (size_t i = 0; i < view.upper.size(); ++i) {
        double time = double(i) * view.sampleInterval;
        if (view.envelope())
            std::snprintf(line, sizeof line, "%.9g,%.9g,%.9g\n", time, view.volts(view.upper[i]),
                          view.volts(view.lower[i]));
        else
            std::snprintf(line, sizeof line, "%.9g,%.9g\n", time, view.volts(view.upper[i]));
        text += line;
    }
    return text;
}

namespace {

constexpr double width = 800, height = 480, left = 80, right = 20, top = 40, bottom = 50;

// A round step for about `divisions` grid divisions over the span.
double gridStep(double span, int divisions) {
    if (span <= 0) return 1;
    double raw = span / divisions;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double multiple : {1.0, 2.0, 5.0, 10.0})
        if (raw <= multiple * magnitude) return multiple * magnitude;
    return 10 * magnitude;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

std::string svgPlot(const WaveformView& view, const std::string& title) {
    const size_t points = view.upper.size();
    const double duration = points > 1 ? double(points - 1) * view.sampleInterval : 1.0;
    double low = 0, high = 0;
    for (size_t i = 0; i < points; ++i) {
        double a = view.volts(view.upper[i]);
        double b = view.envelope() ? view.volts(view.lower[i]) : a;
        if (i == 0) low = high = a;
        low = std::min({low, a, b});
        high = std::max({high, a, b});
    }
    if (high - low < 1e-12) {
        low -= 1;
        high += 1;
    }
    const double margin = (high - low) * 0.05;
    low -= margin;
    high += margin;
    auto x = [&](double seconds) { return left + seconds / duration * (width - left - right); };
    auto y = [&](double volts) { return top + (high - volts) / (high - low) * (height - top - bottom); };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"480\" viewBox=\"0 0 800 480\" "
                      "font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"800\" height=\"480\" fill=\"white\"/>\n";
    svg += "<text x=\"400\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" + title + "</text>\n";
    const double timeStep = gridStep(duration, 10);
    for (double t = 0; t <= duration * 1.0000001; t += timeStep) {
        svg += "<line x1=\"" + number(x(t)) + "\" y1=\"" + number(top) + "\" x2=\"" + number(x(t)) + "\" y2=\"" +
               number(height - bottom) + "\" stroke=\"#ddd\"/>\n";
        svg += "<text x=\"" + number(x(t)) + "\" y=\"" + number(height - bottom + 18) + "\" text-anchor=\"middle\">" +
               engineering(t, "s") + "</text>\n";
    }
    const double voltStep = gridStep(high - low, 8);
    for (double v = std::ceil(low / voltStep) * voltStep; v <= high; v += voltStep) {
        svg += "<line x1=\"" + number(left) + "\" y1=\"" + number(y(v)) + "\" x2=\"" + number(width - right) +
               "\" y2=\"" + number(y(v)) + "\" stroke=\"#ddd\"/>\n";
        svg += "<text x=\"" + number(left - 6) + "\" y=\"" + number(y(v) + 4) + "\" text-anchor=\"end\">" +
               engineering(std::fabs(v) < voltStep * 1e-6 ? 0.0 : v, "V") + "</text>\n";
    }
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(width - left - right) +
           "\" height=\"" + number(height - top - bottom) + "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += "<text x=\"400\" y=\"" + number(height - 10) + "\" text-anchor=\"middle\">time</text>\n";

    // At most one vertex per horizontal pixel column pair keeps large records small.
    const size_t stride = std::max<size_t>(1, points / 1600);
    auto trace = [&](const std::vector<LONG>& levels, bool reverse) {
        std::string path;
        for (size_t k = 0; k < points; k += stride) {
            size_t i = reverse ? points - 1 - k : k;
            path += (path.empty() ? "" : " ") + number(x(double(i) * view.sampleInterval)) + "," +
                    number(y(view.volts(levels[i])));
        }
        return path;
    };
    if (points == 0) {
        svg += "<text x=\"400\" y=\"240\" text-anchor=\"middle\">no samples</text>\n";
    } else if (view.envelope()) {
        svg += "<polygon points=\"" + trace(view.upper, false) + " " + trace(view.lower, true) +
               "\" fill=\"#9ecae1\" stroke=\"#3182bd\" stroke-width=\"1\"/>\n";
    } else {
        svg += "<polyline points=\"" + trace(view.upper, false) + "\" fill=\"none\" stroke=\"#3182bd\" "
               "stroke-width=\"1.5\"/>\n";
    }
    return svg + "</svg>\n";
}
