#include "sim/signals.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace sim {

namespace {

double square(double amplitude, double hertz, double t) {
    return std::fmod(t * hertz, 1.0) < 0.5 ? amplitude : -amplitude;
}

double triangle(double amplitude, double hertz, double t) {
    double phase = std::fmod(t * hertz, 1.0);
    return amplitude * (4 * std::abs(phase - 0.5) - 1);
}

// Points are worked out a block at a time.
constexpr DWORD blockPoints = 256;

using Two = double __attribute__((vector_size(16)));

Two loadTwo(const double* at) {
    Two v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The input of a channel in volts at point i of a record (time i * XINCR): a sine
// on CH1 and CH3, a square on CH2, a triangle on CH4. A record can hold 500000
// points, so the sine is not called per point: each block starts from the exact
// sine and cosine at its first point and turns on by the angle-addition rule with
// the steps' sines and cosines, worked out once.
class ChannelInput {
public:
    ChannelInput(int channel, double xincr) : channel_(channel), xincr_(xincr) {
        if (channel_ == 0) sineSteps(1.5, 1000);
        if (channel_ == 2) sineSteps(0.8, 2000);
    }

    // Points first .. first + count - 1, count at most blockPoints.
    void volts(DWORD first, DWORD count, double* into) const {
        switch (channel_) {
        case 0:
        case 2: {
            const double angle = radiansPerPoint_ * first;
            const double s = amplitude_ * std::sin(angle);
            const double c = amplitude_ * std::cos(angle);
            // Two points at a time in vector registers (blockPoints is even).
            for (DWORD k = 0; k < count; k += 2) {
                const Two v = s * loadTwo(&stepCos_[k]) + c * loadTwo(&stepSin_[k]);
                std::memcpy(into + k, &v, sizeof v);
            }
            return;
        }
        case 1:
            for (DWORD k = 0; k < count; ++k) into[k] = square(1.0, 500, (first + k) * xincr_);
            return;
        default:
            for (DWORD k = 0; k < count; ++k) into[k] = triangle(0.5, 250, (first + k) * xincr_);
        }
    }

private:
    void sineSteps(double amplitude, double hertz) {
        amplitude_ = amplitude;
        radiansPerPoint_ = 2 * std::numbers::pi * hertz * xincr_;
        for (DWORD k = 0; k < blockPoints; ++k) {
            stepSin_[k] = std::sin(radiansPerPoint_ * k);
            stepCos_[k] = std::cos(radiansPerPoint_ * k);
        }
    }

    int channel_;
    double xincr_;
    double amplitude_ = 0;
    double radiansPerPoint_ = 0;
    std::array<double, blockPoints> stepSin_{};
    std::array<double, blockPoints> stepCos_{};
};

// To the nearest level, halves away from zero, within -128..127.
int8_t clampLevel(double level) {
    const double limited = std::clamp(level, -128.0, 127.0);
    return int8_t(limited < 0 ? limited - 0.5 : limited + 0.5);
}

// clampLevel of two levels at once, in the low half of the result.
__m128i clampTwo(Two level) {
    const Two lowest = {-128.0, -128.0};
    const Two highest = {127.0, 127.0};
    const Two half = {0.5, 0.5};
    level = level < lowest ? lowest : level;
    level = level > highest ? highest : level;
    level = level < Two{} ? level - half : level + half;
    return _mm_cvttpd_epi32(level);
}

double xincrOf(const ScopeSettings& settings) { return settings.secondsPerDivision / pointsPerDivision; }

// Envelope pairs: the lower and upper of the two points each pair covers, widened by
// one to three levels of acquisition spread.
std::vector<int8_t> envelopeCurve(const ScopeSettings& settings, int channel, const Preamble& preamble) {
    const DWORD points = settings.recordLength / 2 * 2;
    std::vector<int8_t> levels(points);
    const ChannelInput input(channel, xincrOf(settings));
    const double perVolt = 1 / preamble.ymult;
    double volts[blockPoints];
    for (DWORD first = 0; first < points; first += blockPoints) {
        const DWORD count = std::min(blockPoints, points - first);
        input.volts(first, count, volts);
        for (DWORD i = 0; i < count; i += 2) {
            const DWORD k = (first + i) / 2;
            double a = volts[i] * perVolt + preamble.yoff;
            double b = volts[i + 1] * perVolt + preamble.yoff;
            double spread = 1 + k % 3;
            levels[2 * k] = clampLevel(std::min(a, b) - spread);
            levels[2 * k + 1] = clampLevel(std::max(a, b) + spread);
        }
    }
    return levels;
}

// A channel's record, or a math waveform's: MATH1 = CH1 + CH2, MATH2 = CH1 - CH2,
// MATH3 = -CH1.
std::vector<int8_t> plainCurve(const ScopeSettings& settings, Source source, const Preamble& preamble) {
    const DWORD points = settings.recordLength;
    std::vector<int8_t> levels(points);
    const double xincr = xincrOf(settings);
    const bool math = source.kind == SourceKind::math;
    const ChannelInput first(math ? 0 : source.index, xincr);
    const ChannelInput second(1, xincr);
    const bool both = math && source.index < 2;
    // MATH3 is CH1 with the sign turned: the sign goes with the scale.
    const double otherSign = math && source.index == 1 ? -1.0 : 1.0;
    // Levels per volt: a multiplication per point instead of a division.
    const double perVolt = (math && source.index == 2 ? -1.0 : 1.0) / preamble.ymult;
    const double yoff = preamble.yoff;
    double volts[blockPoints];
    double other[blockPoints] = {};
    int8_t* out = levels.data();
    for (DWORD at = 0; at < points; at += blockPoints) {
        const DWORD count = std::min(blockPoints, points - at);
        first.volts(at, count, volts);
        if (both) second.volts(at, count, other);
        DWORD k = 0;
        for (; k + 8 <= count; k += 8) {
            __m128i two[4];
            for (int q = 0; q < 4; ++q)
                two[q] = clampTwo((loadTwo(volts + k + 2 * q) + otherSign * loadTwo(other + k + 2 * q)) * perVolt + yoff);
            // Levels within -128..127 pass the saturating packs unchanged.
            const __m128i halves = _mm_packs_epi32(_mm_unpacklo_epi64(two[0], two[1]), _mm_unpacklo_epi64(two[2], two[3]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at + k), _mm_packs_epi16(halves, halves));
        }
        for (; k < count; ++k) out[at + k] = clampLevel((volts[k] + otherSign * other[k]) * perVolt + yoff);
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

// A channel in envelope mode over a single acquisition reports the point format ENV,
// yet sends a plain curve: one acquisition has no envelope to hold. The driver keeps
// such a channel plain when the mode query answers ENV;1.
bool pairedCurve(const ScopeSettings& settings, Source source) {
    if (!preambleOf(settings, source).envelope) return false;
    return source.kind != SourceKind::channel || settings.envelopes > 1;
}

DWORD curveLength(const ScopeSettings& settings, Source source) {
    if (source.kind == SourceKind::reference) return DWORD(settings.references[size_t(source.index)].levels.size());
    if (pairedCurve(settings, source)) return settings.recordLength / 2 * 2;
    return settings.recordLength;
}

std::vector<int8_t> curveOf(const ScopeSettings& settings, Source source) {
    if (!holdsData(settings, source)) return {};
    if (source.kind == SourceKind::reference) return settings.references[size_t(source.index)].levels;
    Preamble preamble = preambleOf(settings, source);
    if (pairedCurve(settings, source)) return envelopeCurve(settings, source.index, preamble);
    return plainCurve(settings, source, preamble);
}

}  // namespace sim
