// Small results made so that they go back in registers. GCC builds a small struct it
// returns field by field in memory and loads it back in wider words, which must wait
// for the narrower stores (a store-forwarding stall) at every return: in the
// simulated bus, on every transfer. Made from whole words, the same bytes stay in
// registers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sim {

// A `T` whose bytes are `words` one after the other. The caller checks that its
// fields lie as the words do.
template <typename T, typename... Words>
T fromWords(Words... words) {
    static_assert(std::endian::native == std::endian::little && std::is_trivially_copyable_v<T> &&
                  sizeof(T) == (sizeof(Words) + ...));
    T value;
    auto* at = reinterpret_cast<unsigned char*>(&value);
    ((std::memcpy(at, &words, sizeof words), at += sizeof words), ...);
    return value;
}

// The two 4-byte fields that begin a result, as its first word.
inline uint64_t firstWord(uint32_t low, uint32_t high) { return uint64_t(low) | uint64_t(high) << 32; }

}  // namespace sim
