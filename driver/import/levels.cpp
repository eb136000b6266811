#include "driver/import/levels.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

using Bytes = int8_t __attribute__((vector_size(16)));
using Halves = int16_t __attribute__((vector_size(16)));
using Words = LONG __attribute__((vector_size(16)));

// Each value doubled into the wider lane, then shifted down: the arithmetic shift
// carries the sign, with the byte and word interleaves every vector unit has.
void widenHalves(Halves h, LONG* samples) {
    Words low = std::bit_cast<Words>(__builtin_shufflevector(h, h, 0, 0, 1, 1, 2, 2, 3, 3)) >> 16;
    Words high = std::bit_cast<Words>(__builtin_shufflevector(h, h, 4, 4, 5, 5, 6, 6, 7, 7)) >> 16;
    std::memcpy(samples, &low, sizeof low);
    std::memcpy(samples + 4, &high, sizeof high);
}

}  // namespace

// Sixteen at a time in vector registers: a record can hold 500000 levels.
void widenLevels(const BYTE* bytes, DWORD count, LONG* samples) {
    DWORD k = 0;
    for (; k + 16 <= count; k += 16) {
        Bytes b;
        std::memcpy(&b, bytes + k, sizeof b);
        Halves low = std::bit_cast<Halves>(
                         __builtin_shufflevector(b, b, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7)) >>
                     8;
        Halves high = std::bit_cast<Halves>(__builtin_shufflevector(b, b, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13,
                                                                    13, 14, 14, 15, 15)) >>
                      8;
        widenHalves(low, samples + k);
        widenHalves(high, samples + k + 8);
    }
    for (; k < count; ++k) samples[k] = int8_t(bytes[k]);
}
