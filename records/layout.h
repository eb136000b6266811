// A field of a host record: its offset and width, read and written by copying,
// because many fields are unaligned (a double at offset 5 of the settings block).
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#include "win16/types.h"

static_assert(std::endian::native == std::endian::little, "host records are little-endian");

template <class T, std::size_t Offset>
struct Field {
    using Type = T;
    static constexpr std::size_t offset = Offset;
    static constexpr std::size_t width = sizeof(T);

    T get(const void* block) const {
        T value;
        std::memcpy(&value, static_cast<const BYTE*>(block) + Offset, sizeof value);
        return value;
    }
    void set(void* block, T value) const { std::memcpy(static_cast<BYTE*>(block) + Offset, &value, sizeof value); }
};

// A run of bytes inside a record: a text or an embedded structure.
template <std::size_t Offset, std::size_t Width>
struct Bytes {
    static constexpr std::size_t offset = Offset;
    static constexpr std::size_t width = Width;

    BYTE* at(void* block) const { return static_cast<BYTE*>(block) + Offset; }
    const BYTE* at(const void* block) const { return static_cast<const BYTE*>(block) + Offset; }
};
