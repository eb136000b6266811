#include "driver/import/levels.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

using Bytes = int8_t __attribute__((vector_size(16)));
using Unsigned = uint8_t __attribute__((vector_size(16)));
using Halves = int16_t __attribute__((vector_size(16)));
using Words = LONG __attribute__((vector_size(16)));

// Sixteen bytes at any address.
Bytes loadSixteen(const BYTE* at) {
    Bytes b;
    std::memcpy(&b, at, sizeof b);
    return b;
}

// The running extremes of the bytes, in sixteen lanes offset by 128: offset, signed
// bytes keep their order as unsigned ones, whose minimum and maximum are single
// instructions of every vector unit (the signed ones are not).
struct LaneExtremes {
    Unsigned highest = Unsigned{} + 0;
    Unsigned lowest = Unsigned{} + 255;
    void take(Bytes b) {
        const Unsigned u = std::bit_cast<Unsigned>(b) ^ 0x80;
        highest = highest > u ? highest : u;
        lowest = lowest < u ? lowest : u;
    }
    // Only after at least one take: the starting lanes stand for levels -128, 127.
    void into(LevelExtremes& extremes) const {
        extremes.highest = std::max<LONG>(extremes.highest, LONG(across(highest, true)) - 128);
        extremes.lowest = std::min<LONG>(extremes.lowest, LONG(across(lowest, false)) - 128);
    }
    // The largest (`larger`) or smallest lane, by halving the lanes compared in four
    // whole-register swaps: a storage of the lanes and a scalar pass over them took
    // a good part of a 1000-byte read's time.
    static uint8_t across(Unsigned v, bool larger) {
        using Quads = uint64_t __attribute__((vector_size(16)));
        using Pairs = uint32_t __attribute__((vector_size(16)));
        using Twos = uint16_t __attribute__((vector_size(16)));
        auto keep = [larger](Unsigned a, Unsigned b) { return larger ? (a > b ? a : b) : (a < b ? a : b); };
        const Quads q = std::bit_cast<Quads>(v);
        v = keep(v, std::bit_cast<Unsigned>(__builtin_shufflevector(q, q, 1, 0)));
        const Pairs p = std::bit_cast<Pairs>(v);
        v = keep(v, std::bit_cast<Unsigned>(__builtin_shufflevector(p, p, 1, 0, 3, 2)));
        const Twos t = std::bit_cast<Twos>(v);
        v = keep(v, std::bit_cast<Unsigned>(__builtin_shufflevector(t, t, 1, 0, 3, 2, 5, 4, 7, 6)));
        return larger ? std::max(v[0], v[1]) : std::min(v[0], v[1]);
    }
};

void take(LevelExtremes& extremes, LONG level) {
    extremes.highest = std::max(extremes.highest, level);
    extremes.lowest = std::min(extremes.lowest, level);
}

// Four samples at any address: a fixed-size copy, which both compilers turn into one
// unaligned vector store (an under-aligned vector type is not honoured by every
// compiler, and the sanitizer then reports the store as misaligned).
void store(LONG* at, Words w) { __builtin_memcpy(at, &w, sizeof w); }

// Bytes 0..7 (`high` false) or 8..15 of b, each doubled into a 16-bit lane, with the
// interleaves every vector unit has.
Halves doubled(Bytes b, bool high) {
    return std::bit_cast<Halves>(
        high ? __builtin_shufflevector(b, b, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15)
             : __builtin_shufflevector(b, b, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7));
}

// Eight doubled levels as 32-bit samples at `samples`: each lane doubled once more
// fills its 32 bits with the byte, and the arithmetic shift brings it down with its
// sign.
void widenDoubled(Halves h, LONG* samples) {
    store(samples, std::bit_cast<Words>(__builtin_shufflevector(h, h, 0, 0, 1, 1, 2, 2, 3, 3)) >> 24);
    store(samples + 4, std::bit_cast<Words>(__builtin_shufflevector(h, h, 4, 4, 5, 5, 6, 6, 7, 7)) >> 24);
}

// The loops walk pointers, which the compilers keep in registers, where 32-bit
// indices were widened and scaled again for every address.
void widenPlain(const BYTE* bytes, DWORD count, LONG* samples, LevelExtremes& extremes) {
    const BYTE* const end = bytes + count;
    if (count >= 16) {
        LaneExtremes lanes;
        for (; end - bytes >= 16; bytes += 16, samples += 16) {
            const Bytes b = loadSixteen(bytes);
            lanes.take(b);
            widenDoubled(doubled(b, false), samples);
            widenDoubled(doubled(b, true), samples + 8);
        }
        lanes.into(extremes);
    }
    LevelExtremes found = extremes;  // in registers: a sample store might alias the caller's
    for (; bytes < end; ++bytes, ++samples) {
        *samples = int8_t(*bytes);
        take(found, *samples);
    }
    extremes = found;
}

// Four (lower, upper) pairs, each doubled byte in a 16-bit lane: each pair is one
// 32-bit lane, the lower level in its low half. Both go out twice, the upper at
// `upper` and the lower at `lower`.
void spreadPairs(Halves pairs, LONG* upper, LONG* lower) {
    const Words w = std::bit_cast<Words>(pairs);
    const Words uppers = w >> 24;
    const Words lowers = (w << 16) >> 24;
    store(upper, __builtin_shufflevector(uppers, uppers, 0, 0, 1, 1));
    store(upper + 4, __builtin_shufflevector(uppers, uppers, 2, 2, 3, 3));
    store(lower, __builtin_shufflevector(lowers, lowers, 0, 0, 1, 1));
    store(lower + 4, __builtin_shufflevector(lowers, lowers, 2, 2, 3, 3));
}

void spreadOne(CurveSamples& curve, DWORD r, LONG level) {
    LONG* at = r % 2 ? curve.samples + r - 1 : curve.samples + curve.points + r;
    at[0] = at[1] = level;
    take(curve.extremes, level);
}

void spreadEnvelope(CurveSamples& curve, const BYTE* bytes, DWORD first, DWORD count) {
    const DWORD paired = curve.points / 2 * 2;
    const DWORD end = std::min(first + count, paired);
    DWORD r = first;
    if (r < end && r % 2) {  // a chunk that starts inside a pair
        spreadOne(curve, r, int8_t(bytes[0]));
        ++r;
    }
    if (r + 16 <= end) {
        LaneExtremes lanes;
        const BYTE* from = bytes + (r - first);
        LONG* upper = curve.samples + r;
        LONG* lower = curve.samples + curve.points + r;
        const DWORD sixteens = (end - r) / 16;
        for (const BYTE* const last = from + 16 * size_t(sixteens); from < last; from += 16, upper += 16, lower += 16) {
            const Bytes b = loadSixteen(from);
            lanes.take(b);
            spreadPairs(doubled(b, false), upper, lower);
            spreadPairs(doubled(b, true), upper + 8, lower + 8);
        }
        lanes.into(curve.extremes);
        r += 16 * sixteens;
    }
    for (; r < end; ++r) spreadOne(curve, r, int8_t(bytes[r - first]));
}

}  // namespace

void storeLevels(CurveSamples& curve, const BYTE* bytes, DWORD first, DWORD count) {
    if (curve.envelope)
        spreadEnvelope(curve, bytes, first, count);
    else
        widenPlain(bytes, count, curve.samples + first, curve.extremes);
}

void finishLevels(CurveSamples& curve) {
    const DWORD n = curve.points;
    if (!curve.envelope || n % 2 == 0) return;
    LONG* s = curve.samples;
    s[n - 1] = n > 1 ? s[n - 2] : 0;
    s[2 * n - 1] = n > 1 ? s[2 * n - 2] : 0;
}
