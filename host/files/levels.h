// The levels of a curve as 16-bit words, a file's 2-byte points as they lie in the
// file once in the machine's byte order: a vector whose elements start unset,
// since every one is written by the reader right after the allocation, and
// zeroing ten million of them first would cost as much again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace wavefile {

template <typename T>
struct Unset : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Unset<U>;
    };
    Unset() = default;
    template <typename U>
    Unset(const Unset<U>&) {}
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) ::new (static_cast<void*>(at)) U;
        else ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

using Levels = std::vector<int16_t, Unset<int16_t>>;

}  // namespace wavefile
