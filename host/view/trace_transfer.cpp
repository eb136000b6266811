/*
 * Packs a range of a trace into one binary string for the page. encodeTrace() bounds the range and
 * decides whether to reduce it, which fixes the size of the buffer. It then writes the header
 * through put() and fills the arrays behind it, either by copying levels or from reduce().
 */
#include "host/view/trace_transfer.h"

#include <algorithm>
#include <cstring>

namespace view {

namespace {

constexpr size_t headerBytes = 64;

template <typename T>
void put(std::string& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The lowest and highest level of each column of the range into `lowest` and `highest`.
void reduce(std::span<const LONG> upper, std::span<const LONG> lower, uint32_t from, uint32_t to, uint32_t columns,
            LONG* highest, LONG* lowest) {
    const uint64_t span = to - from;
    for (uint32_t c = 0; c < columns; ++c) {
        // Neighbouring columns share a border, so no point is skipped or counted twice: 10 points
        // in 4 columns split at 0, 2, 5, 7 and 10. The product is taken in 64 bits, as it can
        // exceed 32.
        const uint32_t begin = from + uint32_t(span * c / columns);
        const uint32_t end = from + uint32_t(span * (c + 1) / columns);
        const auto top = std::max_element(upper.begin() + begin, upper.begin() + end);
        const std::span<const LONG> bottomOf = lower.empty() ? upper : lower;
        const auto bottom = std::min_element(bottomOf.begin() + begin, bottomOf.begin() + end);
        highest[c] = *top;
        lowest[c] = *bottom;
    }
}

}  // namespace

std::string encodeTrace(const WaveformView& trace, uint32_t from, uint32_t to, uint32_t columns) {
    const uint32_t points = uint32_t(trace.upper.size());
    to = std::min(to, points);
    // A range that ends before it starts becomes empty, and the result is the header alone.
    from = std::min(from, to);
    columns = std::max(columns, 1u);
    const uint32_t span = to - from;
    // More than two points per column also guarantees reduce() a point in each column to
    // dereference.
    const bool reduced = span > 2 * uint64_t(columns);
    // Reduced columns need both arrays even when the trace has no envelope.
    const bool two = reduced || trace.envelope();
    const uint32_t values = reduced ? columns : span;
    // The zero fill also supplies the header's u32 at 28, which no put() writes.
    std::string bytes(headerBytes + size_t(values) * sizeof(LONG) * (two ? 2 : 1), '\0');
    std::memcpy(bytes.data(), "KVXT", 4);
    put<uint32_t>(bytes, 4, 1);
    put<uint32_t>(bytes, 8, (two ? twoArrays : 0) | (reduced ? reducedColumns : 0));
    put<uint32_t>(bytes, 12, values);
    put<uint32_t>(bytes, 16, points);
    put<uint32_t>(bytes, 20, from);
    put<uint32_t>(bytes, 24, to);
    put<double>(bytes, 32, trace.sampleInterval);
    put<double>(bytes, 40, trace.voltsPerLevel);
    put<double>(bytes, 48, trace.zeroLevelValue);
    put<double>(bytes, 56, reduced ? double(span) / columns : 1.0);
    char* upper = bytes.data() + headerBytes;
    char* lower = upper + size_t(values) * sizeof(LONG);
    if (reduced) {
        std::vector<LONG> highest(values), lowest(values);
        reduce(trace.upper, trace.lower, from, to, columns, highest.data(), lowest.data());
        std::memcpy(upper, highest.data(), values * sizeof(LONG));
        std::memcpy(lower, lowest.data(), values * sizeof(LONG));
    } else if (span > 0) {
        std::memcpy(upper, trace.upper.data() + from, size_t(span) * sizeof(LONG));
        if (two) std::memcpy(lower, trace.lower.data() + from, size_t(span) * sizeof(LONG));
    }
    return bytes;
}

}  // namespace view
