// The bare loops the driver's data paths are measured against, vectorised by hand
// with the SSE2 instructions every x86-64 has, so that they run at their best at
// every build type and no compiler choice moves a ratio. Each computes the bytes or
// samples its driver path must compute; tests/bench_baselines_test.cpp checks them
// against their one-line scalar definitions.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace baseline {

struct Extremes {
    int32_t highest = -129;
    int32_t lowest = 129;
};

// Every signed byte as a 32-bit sample; with `extremes`, their highest and lowest
// merged into it, so that a curve widened chunk by chunk gives the whole curve's.
inline void widen(const int8_t* bytes, uint32_t count, int32_t* samples, Extremes* extremes = nullptr) {
    __m128i high = _mm_set1_epi16(-129);
    __m128i low = _mm_set1_epi16(129);
    uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
        const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8);
        const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(b, b), 8);
        if (extremes) {
            high = _mm_max_epi16(high, _mm_max_epi16(lo, hi));
            low = _mm_min_epi16(low, _mm_min_epi16(lo, hi));
        }
        auto* out = reinterpret_cast<__m128i*>(samples + k);
        _mm_storeu_si128(out, _mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16));
        _mm_storeu_si128(out + 1, _mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16));
        _mm_storeu_si128(out + 2, _mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16));
        _mm_storeu_si128(out + 3, _mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16));
    }
    int16_t highs[8];
    int16_t lows[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(highs), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lows), low);
    Extremes found{*std::max_element(highs, highs + 8), *std::min_element(lows, lows + 8)};
    for (; k < count; ++k) {
        samples[k] = bytes[k];
        found.highest = std::max(found.highest, samples[k]);
        found.lowest = std::min(found.lowest, samples[k]);
    }
    if (!extremes) return;
    extremes->highest = std::max(extremes->highest, found.highest);
    extremes->lowest = std::min(extremes->lowest, found.lowest);
}

// The bytes of sixteen 32-bit levels, each limited to -128..127 by saturating packs.
inline __m128i packLevels(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Four samples times the scale, rounded half away from zero within -32767..32767.
inline __m128i scaleFour(__m128i x, __m128d scale) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d limit = _mm_set1_pd(32767.0);
    const __m128d lowLimit = _mm_set1_pd(-32767.0);
    __m128d a = _mm_mul_pd(_mm_cvtepi32_pd(x), scale);
    __m128d b = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE)), scale);
    a = _mm_add_pd(a, _mm_or_pd(half, _mm_and_pd(a, sign)));
    b = _mm_add_pd(b, _mm_or_pd(half, _mm_and_pd(b, sign)));
    a = _mm_max_pd(_mm_min_pd(a, limit), lowLimit);
    b = _mm_max_pd(_mm_min_pd(b, limit), lowLimit);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b));
}

inline __m128i load(const int32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// The scalar definition: x rounded half away from zero, limited to -32767..32767,
// then to -128..127.
inline int8_t clip(double x) {
    double y = x > 0 ? x + 0.5 : x - 0.5;
    y = std::clamp(y, -32767.0, 32767.0);
    return int8_t(std::clamp(int(y), -128, 127));
}

// Each sample times the scale, as a byte (a plain curve).
inline void scaleAndClip(const int32_t* samples, uint32_t count, double scale, int8_t* bytes) {
    const __m128d factor = _mm_set1_pd(scale);
    uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i packed = packLevels(scaleFour(load(samples + k), factor), scaleFour(load(samples + k + 4), factor),
                                          scaleFour(load(samples + k + 8), factor),
                                          scaleFour(load(samples + k + 12), factor));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + k), packed);
    }
    for (; k < count; ++k) bytes[k] = clip(samples[k] * scale);
}

// Lanes 0, 2 of a and 0, 2 of b (first), lanes 1, 3 of each (second).
inline void evensAndOdds(__m128i a, __m128i b, __m128i& evens, __m128i& odds) {
    const __m128 fa = _mm_castsi128_ps(a);
    const __m128 fb = _mm_castsi128_ps(b);
    evens = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    odds = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
}

inline __m128i larger(__m128i a, __m128i b) {
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}

inline __m128i smaller(__m128i a, __m128i b) {
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}

// An envelope's pairs: byte 2k the smaller of lower[2k], lower[2k+1] times the scale,
// byte 2k+1 the larger of upper[2k], upper[2k+1], for `count` points (even).
inline void scaleAndClipPairs(const int32_t* upper, const int32_t* lower, uint32_t count, double scale,
                              int8_t* bytes) {
    const __m128d factor = _mm_set1_pd(scale);
    uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        __m128i levels[2][2];  // four lower and four upper levels of each half
        for (int q = 0; q < 2; ++q) {
            __m128i evens, odds;
            const uint32_t at = k + 8 * uint32_t(q);
            evensAndOdds(load(lower + at), load(lower + at + 4), evens, odds);
            levels[q][0] = scaleFour(smaller(evens, odds), factor);
            evensAndOdds(load(upper + at), load(upper + at + 4), evens, odds);
            levels[q][1] = scaleFour(larger(evens, odds), factor);
        }
        // lower, upper of pairs 0..3, then of pairs 4..7, as 32-bit lanes
        const __m128i first = _mm_unpacklo_epi32(levels[0][0], levels[0][1]);
        const __m128i second = _mm_unpackhi_epi32(levels[0][0], levels[0][1]);
        const __m128i third = _mm_unpacklo_epi32(levels[1][0], levels[1][1]);
        const __m128i fourth = _mm_unpackhi_epi32(levels[1][0], levels[1][1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + k), packLevels(first, second, third, fourth));
    }
    for (; k + 1 < count; k += 2) {
        bytes[k] = clip(std::min(lower[k], lower[k + 1]) * scale);
        bytes[k + 1] = clip(std::max(upper[k], upper[k + 1]) * scale);
    }
}

}  // namespace baseline
