// Compares and hashes of the short texts the simulated scope meets at every message
// (the message itself, the fault lists' queries), a word at a time and inline: a
// library call costs more than the few words such a text holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace sim {

inline uint64_t wordAt(const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

inline bool sameText(std::string_view a, std::string_view b) {
    const size_t size = a.size();
    if (size != b.size()) return false;
    if (size < 8) {
        if (size < 4) {
            for (size_t i = 0; i < size; ++i)
                if (a[i] != b[i]) return false;
            return true;
        }
        // Two half words, overlapping when the text is shorter than a word.
        auto halfAt = [](const char* at) {
            uint32_t half;
            std::memcpy(&half, at, sizeof half);
            return half;
        };
        return halfAt(a.data()) == halfAt(b.data()) && halfAt(a.data() + size - 4) == halfAt(b.data() + size - 4);
    }
    for (size_t i = 0; i + 8 < size; i += 8)
        if (wordAt(a.data() + i) != wordAt(b.data() + i)) return false;
    // The last word ends with the text and may overlap the one before it.
    return wordAt(a.data() + size - 8) == wordAt(b.data() + size - 8);
}

// Every byte counts, and the low bits (a slot) depend on all of them.
inline size_t textHash(std::string_view text) {
    constexpr uint64_t multiplier = 0x9E3779B97F4A7C15u;
    const size_t size = text.size();
    uint64_t hash = size;
    auto mix = [&](uint64_t word) { hash = (hash ^ word) * multiplier; };
    if (size < 8) {
        uint64_t word = 0;
        std::memcpy(&word, text.data(), size);
        mix(word);
    } else {
        for (size_t i = 0; i + 8 < size; i += 8) mix(wordAt(text.data() + i));
        mix(wordAt(text.data() + size - 8));
    }
    // The words are mixed upwards; their high bits are brought down to the slot's.
    hash ^= hash >> 33;
    hash *= multiplier;
    return size_t(hash ^ hash >> 33);
}

}  // namespace sim
