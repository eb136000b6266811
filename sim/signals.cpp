#include "sim/signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

double sine(double amplitude, double hertz, double t) { return amplitude * std::sin(2 * std::numbers::pi * hertz * t); }

double square(double amplitude, double hertz, double t) {
    return std::fmod(t * hertz, 1.0) < 0.5 ? amplitude : -amplitude;
}

double triangle(double amplitude, double hertz, double t) {
    double phase = std::fmod(t * hertz, 1.0);
    return amplitude * (4 * std::abs(phase - 0.5) - 1);
}

// The input of each channel, in volts.
double channelVolts(int channel, double t) {
    switch (channel) {
    case 0: return sine(1.5, 1000, t);
    case 1: return square(1.0, 500, t);
    case 2: return sine(0.8, 2000, t);
    default: return triangle(0.5, 250, t);
    }
}

// MATH1 = CH1 + CH2, MATH2 = CH1 - CH2, MATH3 = -CH1.
double mathVolts(int math, double t) {
    switch (math) {
    case 0: return channelVolts(0, t) + channelVolts(1, t);
    case 1: return channelVolts(0, t) - channelVolts(1, t);
    default: return -channelVolts(0, t);
    }
}

int8_t clampLevel(double level) { return int8_t(std::clamp(std::round(level), -128.0, 127.0)); }

double xincrOf(const ScopeSettings& settings) { return settings.secondsPerDivision / pointsPerDivision; }

// Envelope pairs: the lower and upper of the two points each pair covers, widened by
// one to three levels of acquisition spread.
std::vector<int8_t> envelopeCurve(const ScopeSettings& settings, int channel, const Preamble& preamble) {
    DWORD pairs = settings.recordLength / 2;
    std::vector<int8_t> levels(2 * size_t(pairs));
    double xincr = xincrOf(settings);
    for (DWORD k = 0; k < pairs; ++k) {
        double first = channelVolts(channel, 2 * k * xincr) / preamble.ymult + preamble.yoff;
        double second = channelVolts(channel, (2 * k + 1) * xincr) / preamble.ymult + preamble.yoff;
        double spread = 1 + k % 3;
        levels[2 * k] = clampLevel(std::min(first, second) - spread);
        levels[2 * k + 1] = clampLevel(std::max(first, second) + spread);
    }
    return levels;
}

}  // namespace

bool holdsData(const ScopeSettings& settings, Source source) {
    switch (source.kind) {
    case SourceKind::channel: return settings.channels[size_t(source.index)].on;
    case SourceKind::math: return settings.maths[size_t(source.index)].on;
    case SourceKind::reference: return settings.references[size_t(source.index)].written;
    }
    return false;
}

Preamble preambleOf(const ScopeSettings& settings, Source source) {
    Preamble preamble;
    preamble.xincr = xincrOf(settings);
    switch (source.kind) {
    case SourceKind::channel: {
        const Channel& channel = settings.channels[size_t(source.index)];
        preamble.ymult = channel.voltsPerDivision / levelsPerDivision;
        preamble.yoff = channel.offsetLevels;
        preamble.envelope = settings.mode == AcquireMode::envelope;
        break;
    }
    case SourceKind::math:
        preamble.ymult = settings.maths[size_t(source.index)].voltsPerDivision / levelsPerDivision;
        break;
    case SourceKind::reference: return settings.references[size_t(source.index)].preamble;
    }
    return preamble;
}

DWORD curveLength(const ScopeSettings& settings, Source source) {
    if (source.kind == SourceKind::reference) return DWORD(settings.references[size_t(source.index)].levels.size());
    if (preambleOf(settings, source).envelope) return settings.recordLength / 2 * 2;
    return settings.recordLength;
}

std::vector<int8_t> curveOf(const ScopeSettings& settings, Source source) {
    if (!holdsData(settings, source)) return {};
    if (source.kind == SourceKind::reference) return settings.references[size_t(source.index)].levels;
    Preamble preamble = preambleOf(settings, source);
    if (preamble.envelope) return envelopeCurve(settings, source.index, preamble);
    std::vector<int8_t> levels(settings.recordLength);
    double xincr = xincrOf(settings);
    for (DWORD i = 0; i < settings.recordLength; ++i) {
        double t = i * xincr;
        double volts = source.kind == SourceKind::channel ? channelVolts(source.index, t) : mathVolts(source.index, t);
        levels[i] = clampLevel(volts / preamble.ymult + preamble.yoff);
    }
    return levels;
}

}  // namespace sim
