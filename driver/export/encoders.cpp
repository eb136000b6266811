#include "driver/export/encoders.h"

#include <emmintrin.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "driver/core/choices.h"
#include "driver/core/error_box.h"
#include "driver/core/messages.h"
#include "driver/core/profile.h"
#include "driver/core/rounding.h"
#include "driver/export/export_state.h"
#include "driver/export/start_at.h"
#include "records/records.h"
#include "win16/memory.h"

ExportState exportState = {};

namespace {

// The nearest double to 1/254, which the second generation multiplies by.
constexpr double perLevel = 0.003937007874015748;

// What both encoders take from the host's records.
struct Curve {
    double verticalSpan;
    LONG rangeStart;
    double levelFactor;
    LONG sampleCount;
    INT16 upperThreshold;
    INT16 lowerThreshold;
    HGLOBAL samples;
};

Curve readCurve(HGLOBAL info, HGLOBAL waveform) {
    Curve curve{};
    const void* fields = GlobalLock(info);
    curve.verticalSpan = waveformInfo::verticalSpan.get(fields);
    curve.rangeStart = choices.betweenMarkers ? waveformInfo::firstMarker.get(fields) : 0;
    GlobalUnlock(info);
    const void* record = GlobalLock(waveform);
    curve.levelFactor = waveformRecord::levelFactor.get(record);
    curve.sampleCount = waveformRecord::sampleCount.get(record);
    curve.upperThreshold = INT16(LOWORD(DWORD(waveformRecord::upperLimit.get(record))));
    curve.lowerThreshold = INT16(LOWORD(DWORD(waveformRecord::lowerLimit.get(record))));
    curve.samples = waveformRecord::sampleHandle.get(record);
    GlobalUnlock(waveform);
    return curve;
}

// A record length has at most ten digits, so the header needs at most 18 bytes:
// a block of the usual size (length + 14 or + 15) grows where its digits need it.
DWORD headerLength(LONG length) {
    char digits[12];
    return DWORD(8 + (std::to_chars(digits, digits + sizeof digits, length).ptr - digits));
}

// The block in exportState.blockBuffer, or 0 after message 300; a length beyond 32
// bits cannot be allocated either. It is not zeroed: the encoders write every byte
// of the header and the data, and nothing reads past them.
HGLOBAL allocateBlock(HINSTANCE instance, int64_t length, DWORD usualExtra) {
    exportState.blockBuffer = 0;
    if (length <= 0x7FFFFFFF) {
        const DWORD bytes = DWORD(length) + std::max(usualExtra, headerLength(LONG(length)));
        exportState.blockBuffer = GlobalAlloc(GMEM_MOVEABLE, bytes);
    }
    if (!exportState.blockBuffer) errorBox(instance, 0, messages::outOfMemory, nullptr, MB_OK);
    return exportState.blockBuffer;
}

// "CURVE #<digit count><length>"; returns where the data starts.
DWORD writeHeader(BYTE* block, LONG length) {
    char* text = reinterpret_cast<char*>(block);
    std::memcpy(text, "CURVE #", 7);
    char* end = std::to_chars(text + 8, text + 18, length).ptr;
    text[7] = char('0' + (end - (text + 8)));
    return DWORD(end - text);
}

// The encoders' inner loops run in SSE2, which every x86-64 has: a 500000-point ISF
// file goes through them.

// Sixteen 32-bit levels as sixteen bytes: the saturating packs limit each to
// -32768..32767, then to -128..127, which is what the byte clip leaves of them.
__m128i packBytes(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

__m128i loadFour(const LONG* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Two products, neither of them NaN, rounded halves away from zero (0.5 with the
// sign of the product added), limited to at most 32767 and truncated. A product
// below -2^31 truncates to -2^31 (the conversion's out-of-range value): the
// callers' saturating packs take that, as any level below -32767, to the lowest
// byte, so no lower limit is needed.
__m128i roundTwo(__m128d y) {
    y = _mm_add_pd(y, _mm_or_pd(_mm_set1_pd(0.5), _mm_and_pd(y, _mm_set1_pd(-0.0))));
    return _mm_cvttpd_epi32(_mm_min_pd(y, _mm_set1_pd(32767.0)));
}

// Four samples times the scale, rounded as roundTwo rounds them; only as bytes
// through saturating packs are they roundShort's.
__m128i scaleFour(__m128i x, __m128d scale) {
    const __m128i low = roundTwo(_mm_mul_pd(_mm_cvtepi32_pd(x), scale));
    const __m128i high = roundTwo(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE)), scale));
    return _mm_unpacklo_epi64(low, high);
}

// One half of an envelope's sample block seen from the range start. Every index a
// pick reads is limited to the half's last sample, so the upper trace never reads
// lower values and the lower trace never reads past the block. (The look-ahead
// reaches at most three points past the range, so one limit serves every pick.)
struct Half {
    const LONG* base;
    LONG last;  // relative to base
    double levelFactor;
    INT16 threshold;
    bool upper;
    bool dontCare;
};

bool atLimit(const Half& half, INT16 level) { return half.upper ? level >= half.threshold : level <= half.threshold; }
INT16 fullScale(const Half& half) { return half.upper ? 127 : -128; }

// The host level of the larger (`larger`) or the smaller of the two samples of
// pair m, the indices limited to the half. The rounding keeps the order of the
// samples, so this is the larger or the smaller level of the pair; a negative
// level factor reverses the order.
INT16 pairLevel(const Half& half, LONG m, bool larger) {
    const LONG a = half.base[std::clamp<LONG>(2 * m, 0, half.last)];
    const LONG b = half.base[std::clamp<LONG>(2 * m + 1, 0, half.last)];
    return roundShort((larger ? std::max(a, b) : std::min(a, b)) * half.levelFactor);
}

using Four = LONG __attribute__((vector_size(16)));
using Reals = double __attribute__((vector_size(32)));

// roundShort of four whole numbers times a factor (`unit` when it is 1.0), through
// GCC vector extensions: a scalar rounding per value was most of the time an
// encoder takes.
Four roundFour(Four x, const Reals& factor, bool unit) {
    if (unit) {  // the usual level factor: a whole number times 1 rounds to itself
        const Four limit = Four{} + 32767;
        x = x > limit ? limit : x;
        return x < -limit ? -limit : x;
    }
    const Reals limit = Reals{} + 32767.0;
    const Reals oneHalf = Reals{} + 0.5;
    const Reals zero = Reals{};
    const Reals y = __builtin_convertvector(x, Reals) * factor;
    Reals r = y > zero ? y + oneHalf : y - oneHalf;
    r = r > limit ? limit : r;
    r = r < -limit ? -limit : r;
    r = y == y ? r : zero;  // NaN to 0
    return __builtin_convertvector(r, Four);
}

// The levels of pairs first .. first+count-1 as pairLevel gives them, four at a
// time where all their samples lie inside the half.
void pairLevels(const Half& half, LONG first, LONG count, bool larger, INT16* levels) {
    using Shorts = INT16 __attribute__((vector_size(8)));
    const Reals factor = Reals{} + half.levelFactor;
    const bool unit = half.levelFactor == 1.0;
    LONG j = 0;
    for (; j < count && first + j < 0; ++j) levels[j] = pairLevel(half, first + j, larger);
    // At the usual level factor of 1 a pair's level is its sample limited to
    // -32767..32767: eight pairs at a time, limited by the saturating pack.
    for (; unit && j + 8 <= count && 2 * (first + j) + 15 <= half.last; j += 8) {
        const LONG* at = half.base + 2 * (first + j);
        __m128i evens[2], odds[2], outer[2];
        for (int q = 0; q < 2; ++q) {
            const __m128 a = _mm_castsi128_ps(loadFour(at + 8 * q));
            const __m128 b = _mm_castsi128_ps(loadFour(at + 8 * q + 4));
            evens[q] = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            odds[q] = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
            // the larger (smaller) of each pair: where evens > odds, the evens (odds)
            const __m128i greater = _mm_cmpgt_epi32(evens[q], odds[q]);
            const __m128i ifGreater = larger ? evens[q] : odds[q];
            const __m128i otherwise = larger ? odds[q] : evens[q];
            outer[q] = _mm_or_si128(_mm_and_si128(greater, ifGreater), _mm_andnot_si128(greater, otherwise));
        }
        const __m128i limited = _mm_max_epi16(_mm_packs_epi32(outer[0], outer[1]), _mm_set1_epi16(-32767));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + j), limited);
    }
    for (; j + 4 <= count && 2 * (first + j) + 7 <= half.last; j += 4) {
        Four s0, s1;  // a0 b0 a1 b1, a2 b2 a3 b3
        std::memcpy(&s0, half.base + 2 * (first + j), sizeof s0);
        std::memcpy(&s1, half.base + 2 * (first + j) + 4, sizeof s1);
        const Four a = __builtin_shufflevector(s0, s1, 0, 2, 4, 6);
        const Four b = __builtin_shufflevector(s0, s1, 1, 3, 5, 7);
        const Four x = larger ? (a > b ? a : b) : (a < b ? a : b);
        const Shorts rounded = __builtin_convertvector(roundFour(x, factor, unit), Shorts);
        std::memcpy(levels + j, &rounded, sizeof rounded);
    }
    for (; j < count; ++j) levels[j] = pairLevel(half, first + j, larger);
}

// Levels limited to -128..127, eight at a time through GCC vector extensions (the
// minimum and maximum of eight 16-bit lanes are single instructions).
void limitToBytes(const INT16* levels, LONG count, INT16* limited) {
    using Eight = INT16 __attribute__((vector_size(16)));
    const Eight highest = Eight{} + 127;
    const Eight lowest = Eight{} - 128;
    LONG j = 0;
    for (; j + 8 <= count; j += 8) {
        Eight x;
        std::memcpy(&x, levels + j, sizeof x);
        x = x > highest ? highest : x;
        x = x < lowest ? lowest : x;
        std::memcpy(limited + j, &x, sizeof x);
    }
    for (; j < count; ++j) limited[j] = std::clamp<INT16>(levels[j], -128, 127);
}

__m128i loadEight(const INT16* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Whether any of eight values is at or beyond its limit.
bool anyAtLimit(const Half& half, const INT16* values) {
    const __m128i v = loadEight(values);
    const __m128i threshold = _mm_set1_epi16(half.threshold);
    // at the limit: not below it (upper), not above it (lower)
    const __m128i within = half.upper ? _mm_cmpgt_epi16(threshold, v) : _mm_cmpgt_epi16(v, threshold);
    return _mm_movemask_epi8(within) != 0xFFFF;
}

// How levels of a byte (-128..127) are scaled: in double precision, or in single
// precision (four lanes to an instruction, not two) where that gives every such
// level's byte alike.
struct ByteScale {
    __m128d factor;
    __m128 singleFactor;
    bool single;
};

// Eight picks, levels -128..127 in 16-bit lanes, as 32-bit lanes: the first four,
// then (`second`) the last four.
__m128i pickLanes(__m128i picks, bool second) {
    return _mm_srai_epi32(second ? _mm_unpackhi_epi16(picks, picks) : _mm_unpacklo_epi16(picks, picks), 16);
}

// Eight rounded levels, four and four, as bytes in 16-bit lanes.
__m128i pickBytes(__m128i first, __m128i second) {
    const __m128i levels = _mm_packs_epi32(first, second);
    return _mm_max_epi16(_mm_min_epi16(levels, _mm_set1_epi16(127)), _mm_set1_epi16(-128));
}

// Eight picks times the scale as bytes in their lanes, in double precision ...
__m128i scalePicks(__m128i picks, __m128d factor) {
    return pickBytes(scaleFour(pickLanes(picks, false), factor), scaleFour(pickLanes(picks, true), factor));
}

// ... or in single precision, rounded as roundTwo rounds but not limited: a product
// beyond 32 bits converts to -2^31 whatever its sign, and where that gives a level
// another byte than double precision does, the check of byteScale keeps single
// precision out.
__m128i roundSingle(__m128i x, __m128 factor) {
    const __m128 y = _mm_mul_ps(_mm_cvtepi32_ps(x), factor);
    return _mm_cvttps_epi32(_mm_add_ps(y, _mm_or_ps(_mm_set1_ps(0.5f), _mm_and_ps(y, _mm_set1_ps(-0.0f)))));
}

__m128i scalePicks(__m128i picks, __m128 factor) {
    return pickBytes(roundSingle(pickLanes(picks, false), factor), roundSingle(pickLanes(picks, true), factor));
}

// Single precision is tried on all 256 levels of a byte against double precision:
// it serves only where none differs (a product near a half can round the other way).
ByteScale byteScale(double scale) {
    const __m128d factor = _mm_set1_pd(scale);
    // the conversion instruction takes a scale beyond single range to infinity
    const __m128 single = _mm_cvtpd_ps(factor);
    ByteScale picked{factor, _mm_movelh_ps(single, single), false};
    bool alike = true;
    for (int level = -128; level < 128 && alike; level += 8) {
        const __m128i picks = _mm_add_epi16(_mm_set1_epi16(INT16(level)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        const __m128i same =
            _mm_cmpeq_epi16(scalePicks(picks, picked.factor), scalePicks(picks, picked.singleFactor));
        alike = _mm_movemask_epi8(same) == 0xFFFF;
    }
    picked.single = alike;
    return picked;
}

// The bytes of pairs 0 .. n-1 of a run from their picks (picks[j + 1] is pair j's),
// eight at a time while eight remain, each put in its pair's upper or lower place in
// `pairs`; returns the pairs done. The upper half goes first, so its pairs are
// stored whole with 0 in the lower places, and the lower half's bytes are put in
// among them. Under don't care a
// full-scale pick beside another goes out unscaled, every other pick is scaled (by
// the packs alone at unit scale). The scale must be finite.
LONG placeBytes(const Half& half, const INT16* picks, LONG n, double scale, const ByteScale& scaling,
                int8_t* pairs) {
    const INT16 full = fullScale(half);
    const __m128i fullLanes = _mm_set1_epi16(full);
    const __m128i place = _mm_set1_epi16(half.upper ? INT16(0xFF00) : INT16(0x00FF));
    const bool unit = scale == 1.0;
    LONG j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i current = loadEight(picks + j + 1);
        __m128i unscaled = _mm_setzero_si128();
        if (half.dontCare) {
            const __m128i beside = _mm_or_si128(_mm_cmpeq_epi16(loadEight(picks + j), fullLanes),
                                                _mm_cmpeq_epi16(loadEight(picks + j + 2), fullLanes));
            unscaled = _mm_and_si128(_mm_cmpeq_epi16(current, fullLanes), beside);
        }
        // already within -128..127 at unit scale
        const __m128i levels = unit             ? current
                               : scaling.single ? scalePicks(current, scaling.singleFactor)
                                                : scalePicks(current, scaling.factor);
        const __m128i bytes = _mm_or_si128(_mm_and_si128(unscaled, fullLanes), _mm_andnot_si128(unscaled, levels));
        const __m128i placed = half.upper ? _mm_slli_epi16(bytes, 8) : _mm_and_si128(bytes, place);
        auto* at = reinterpret_cast<__m128i*>(pairs + 2 * j);
        const __m128i kept = half.upper ? _mm_setzero_si128() : _mm_andnot_si128(place, _mm_loadu_si128(at));
        _mm_storeu_si128(at, _mm_or_si128(kept, placed));
    }
    return j;
}

// Pairs are encoded in runs through buffers on the stack: the levels of the run's
// pairs, then their picks, then their bytes. Rounding is where the time goes, so
// each pair is rounded once, in a loop of its own; a run recomputes only the levels
// and picks at its edges.
constexpr LONG runPairs = 512;

// The half's byte of every pair: upper values at odd, lower values at even offsets.
// A pair's value is the level of its larger upper or smaller lower sample, its pick
// that value limited to -128..127. With don't care, the pick is full scale when the
// value is at its limit and so is the outer level (the larger upper or the smaller
// lower level) of a neighbouring pair; a full-scale pick beside another one goes
// out unscaled. A pair past the half's last sample has no neighbours (0 stands in
// for their levels).
void encodeHalf(const Half& half, LONG pairs, double scale, int8_t* data) {
    const INT16 full = fullScale(half);
    const int offset = half.upper ? 1 : 0;
    // Pairs c-2 .. c+n+1 of the run of pairs c .. c+n-1: values and outer levels,
    // which are the values unless the level factor is negative.
    INT16 values[runPairs + 4];
    INT16 outerLevels[runPairs + 4];
    const bool reversed = !(half.levelFactor >= 0);
    const INT16* outer = reversed ? outerLevels : values;
    INT16 picks[runPairs + 2];  // pairs c-1 .. c+n
    // A pick other than full scale lies in -128..127: its scaled byte is looked up
    // rather than rounded again for every pair.
    int8_t scaled[256];
    for (int level = -128; level <= 127; ++level) scaled[level + 128] = clipToByte(level * scale);
    const bool vectorBytes = std::isfinite(scale);
    const ByteScale scaling = byteScale(vectorBytes ? scale : 0.0);
    for (LONG c = 0; c < pairs; c += runPairs) {
        const LONG n = std::min(runPairs, pairs - c);
        pairLevels(half, c - 2, n + 4, half.upper, values);
        if (reversed) pairLevels(half, c - 2, n + 4, !half.upper, outerLevels);
        limitToBytes(values + 1, n + 2, picks);
        for (LONG j = 0; half.dontCare && j < n + 2; ++j) {
            if (j % 8 == 0 && j + 8 <= n + 2 && !anyAtLimit(half, values + j + 1)) {
                j += 7;  // none of these eight values is at its limit
                continue;
            }
            const INT16 v = values[j + 1];
            if (!atLimit(half, v)) continue;
            const bool neighbours = 2 * (c - 1 + j) <= half.last;
            const INT16 before = neighbours ? outer[j] : 0;
            const INT16 after = neighbours ? outer[j + 2] : 0;
            if (atLimit(half, before) || atLimit(half, after)) picks[j] = full;
        }
        if (c == 0) picks[0] = 0;  // nothing comes before the first pair
        LONG j = vectorBytes ? placeBytes(half, picks, n, scale, scaling, data + 2 * c) : 0;
        for (; j < n; ++j) {
            const INT16 current = picks[j + 1];
            const bool dontCare = half.dontCare && current == full && (picks[j] == full || picks[j + 2] == full);
            data[2 * (c + j) + offset] = dontCare ? int8_t(full) : scaled[current + 128];
        }
    }
}

// Whether sixteen samples all lie within -128..127: a sample xor its sign is its
// magnitude, or one less for a negative one.
bool withinByte(const __m128i (&x)[4]) {
    __m128i magnitudes = _mm_setzero_si128();
    for (int q = 0; q < 4; ++q) magnitudes = _mm_or_si128(magnitudes, _mm_xor_si128(x[q], _mm_srai_epi32(x[q], 31)));
    return _mm_movemask_epi8(_mm_cmpgt_epi32(magnitudes, _mm_set1_epi32(127))) == 0;
}

// clipToByte of each sample times the scale. At unit scale a sample is its own
// rounded level, so the packs alone give the bytes; sixteen samples that are levels
// of a byte go in single precision where it gives every such level's byte. A whole
// number times a finite scale is never NaN; a scale that is not finite goes the
// scalar way.
void plainBytes(const LONG* samples, LONG count, double scale, int8_t* data) {
    const bool finite = std::isfinite(scale);
    const ByteScale scaling = byteScale(finite ? scale : 0.0);
    const bool unit = scale == 1.0;
    LONG k = 0;
    for (; finite && k + 16 <= count; k += 16) {
        __m128i x[4];
        for (int q = 0; q < 4; ++q) x[q] = loadFour(samples + k + 4 * q);
        if (!unit) {
            const bool single = scaling.single && withinByte(x);
            for (int q = 0; q < 4; ++q)
                x[q] = single ? roundSingle(x[q], scaling.singleFactor) : scaleFour(x[q], scaling.factor);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + k), packBytes(x[0], x[1], x[2], x[3]));
    }
    for (; k < count; ++k) data[k] = clipToByte(samples[k] * scale);
}

// Full-scale pairs, 127 first.
void fill(int8_t* data, LONG count) {
    for (LONG i = 0; i < count; ++i) data[i] = i % 2 == 0 ? 127 : -128;
}

}  // namespace

int8_t clipToByte(double x) {
    const INT16 s = roundShort(x);
    if (s >= 128) return 127;
    if (s < -128) return -128;
    return int8_t(s);
}

// Both encoders read pointsToSend points from the range start (of each half): the
// callers keep that range inside the waveform.
DWORD encodePlain(HINSTANCE instance, HGLOBAL info, HGLOBAL waveform, double ymult) {
    const LONG length = std::max<LONG>(exportState.pointsToSend, 0);
    if (!allocateBlock(instance, length, 14)) return 0;
    exportState.fillMode = 0;
    const Curve curve = readCurve(info, waveform);
    const double scale = modelProfile.generation == 2
                             ? curve.levelFactor / ymult * curve.verticalSpan * perLevel
                             : curve.levelFactor * curve.verticalSpan / ymult / 254;

    auto* block = static_cast<BYTE*>(GlobalLock(exportState.blockBuffer));
    const DWORD start = writeHeader(block, length);
    auto* data = reinterpret_cast<int8_t*>(block + start);
    if (length > 0) {
        const LONG* samples = static_cast<const LONG*>(GlobalLock(curve.samples)) + curve.rangeStart;
        plainBytes(samples, length, scale, data);
        GlobalUnlock(curve.samples);
    }
    GlobalUnlock(exportState.blockBuffer);
    return start + DWORD(length);
}

DWORD encodeEnvelope(HINSTANCE instance, HGLOBAL info, HGLOBAL waveform, double ymult) {
    const LONG points = std::max<LONG>(exportState.pointsToSend, 0) / 2 * 2;
    exportState.pointsToSend = points;
    const bool filled = fillApplies();
    const LONG offset = filled ? truncatedPoint(choices.startAt) : 0;
    // A total beyond every record length (the send refuses it) keeps its own length.
    const int64_t total = int64_t(offset) + points;
    const LONG fitting = filled ? filledLength(total) : 0;
    if (!allocateBlock(instance, fitting ? fitting : total, 15)) return 0;
    const LONG length = fitting ? fitting : LONG(total);
    exportState.fillMode = filled ? 1 : 0;
    const Curve curve = readCurve(info, waveform);
    const double scale = modelProfile.generation == 2 ? curve.verticalSpan / ymult * perLevel
                                                      : curve.verticalSpan / 254 / ymult;

    auto* block = static_cast<BYTE*>(GlobalLock(exportState.blockBuffer));
    const DWORD start = writeHeader(block, length);
    auto* data = reinterpret_cast<int8_t*>(block + start);
    fill(data, offset);
    fill(data + offset + points, length - offset - points);
    if (points > 0) {
        const LONG* samples = static_cast<const LONG*>(GlobalLock(curve.samples));
        const LONG half = curve.sampleCount / 2;
        const LONG last = half - 1 - curve.rangeStart;
        const bool dontCare = choices.dontCareFill != 0;
        const Half upper{samples + curve.rangeStart, last, curve.levelFactor, curve.upperThreshold, true, dontCare};
        const Half lower{samples + half + curve.rangeStart, last, curve.levelFactor, curve.lowerThreshold, false,
                         dontCare};
        encodeHalf(upper, points / 2, scale, data + offset);  // first: see placeBytes
        encodeHalf(lower, points / 2, scale, data + offset);
        GlobalUnlock(curve.samples);
    }
    GlobalUnlock(exportState.blockBuffer);
    return start + DWORD(length);
}
