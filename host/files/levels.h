// The levels of a curve as 32-bit numbers: a vector whose elements start
// unset, since every one is written by the decoder right after the allocation,
// and zeroing ten million of them first would cost as much again.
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

using Levels = std::vector<int32_t, Unset<int32_t>>;

}  // namespace wavefile
