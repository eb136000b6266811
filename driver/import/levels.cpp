#include "driver/import/levels.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

using Bytes = int8_t __attribute__((vector_size(16)));
using Halves = int16_t __attribute__((vector_size(16)));
using Words = LONG __attribute__((vector_size(16)));

// Sixteen levels at a time in vector registers, with the byte, word and dword
// interleaves and shifts every vector unit has: each value doubled into the wider
// lane, then shifted down, where the arithmetic shift carries the sign.
struct Sixteen {
    Halves low;   // levels 0..7 as 16-bit values
    Halves high;  // levels 8..15

    explicit Sixteen(const BYTE* bytes) {
        Bytes b;
        std::memcpy(&b, bytes, sizeof b);
        low = std::bit_cast<Halves>(__builtin_shufflevector(b, b, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7)) >> 8;
        high = std::bit_cast<Halves>(
                   __builtin_shufflevector(b, b, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15)) >>
               8;
    }
};

// The running extremes in eight 16-bit lanes.
struct LaneExtremes {
    Halves highest = Halves{} - 129;
    Halves lowest = Halves{} + 129;
    void take(Halves h) {
        highest = highest > h ? highest : h;
        lowest = lowest < h ? lowest : h;
    }
    void into(LevelExtremes& extremes) const {
        for (int lane = 0; lane < 8; ++lane) {
            extremes.highest = std::max<LONG>(extremes.highest, highest[lane]);
            extremes.lowest = std::min<LONG>(extremes.lowest, lowest[lane]);
        }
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

// Eight 16-bit levels as 32-bit samples at `samples`.
void widenHalves(Halves h, LONG* samples) {
    store(samples, std::bit_cast<Words>(__builtin_shufflevector(h, h, 0, 0, 1, 1, 2, 2, 3, 3)) >> 16);
    store(samples + 4, std::bit_cast<Words>(__builtin_shufflevector(h, h, 4, 4, 5, 5, 6, 6, 7, 7)) >> 16);
}

void widenPlain(const BYTE* bytes, DWORD count, LONG* samples, LevelExtremes& extremes) {
    LaneExtremes lanes;
    DWORD k = 0;
    for (; k + 16 <= count; k += 16) {
        const Sixteen s(bytes + k);
        lanes.take(s.low);
        lanes.take(s.high);
        widenHalves(s.low, samples + k);
        widenHalves(s.high, samples + k + 8);
    }
    lanes.into(extremes);
    for (; k < count; ++k) {
        samples[k] = int8_t(bytes[k]);
        take(extremes, samples[k]);
    }
}

// Four (lower, upper) pairs as 16-bit values: each pair is one 32-bit lane, the
// lower level in its low half. Both go out twice, the upper at `upper` and the
// lower at `lower`.
void spreadPairs(Halves pairs, LONG* upper, LONG* lower) {
    const Words w = std::bit_cast<Words>(pairs);
    const Words uppers = w >> 16;
    const Words lowers = (w << 16) >> 16;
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
    LaneExtremes lanes;
    LONG* const upper = curve.samples;
    LONG* const lower = curve.samples + curve.points;
    for (; r + 16 <= end; r += 16) {
        const Sixteen s(bytes + (r - first));
        lanes.take(s.low);
        lanes.take(s.high);
        spreadPairs(s.low, upper + r, lower + r);
        spreadPairs(s.high, upper + r + 8, lower + r + 8);
    }
    lanes.into(curve.extremes);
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
