// The free values of a handle table, oldest freed first, in a ring that never
// allocates: a freed value comes back only after every other free value has been
// handed out, so that a use after free finds no new owner.
#pragma once

#include <cstddef>

namespace win16 {

template <class Handle, std::size_t Capacity>
class HandleRing {
public:
    // Every value from `first` on, in order.
    explicit HandleRing(Handle first) : count_(Capacity) {
        for (std::size_t i = 0; i < Capacity; ++i) values_[i] = Handle(first + i);
    }

    bool empty() const { return count_ == 0; }
    Handle take() {
        Handle handle = values_[first_];
        first_ = (first_ + 1) % Capacity;
        --count_;
        return handle;
    }
    // Every value of the table is given at most once before it is taken again.
    void give(Handle handle) {
        values_[(first_ + count_) % Capacity] = handle;
        ++count_;
    }

private:
    Handle values_[Capacity];
    std::size_t first_ = 0;
    std::size_t count_;
};

}  // namespace win16
