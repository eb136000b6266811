// A lock for state held for a few instructions and taken at nearly every call: taking
// it is one atomic exchange and leaving it one store, where a mutex makes two atomic
// operations and two calls. A waiter gives the processor away between tries.
#pragma once

#include <atomic>
#include <thread>

namespace win16 {

class SpinLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_ = false;
};

}  // namespace win16
