#include "win16/interrupt.h"

#include <atomic>

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> pending = false;
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

namespace win16 {

void raiseInterrupt() { pending.store(true, std::memory_order_relaxed); }
void clearInterrupt() { pending.store(false, std::memory_order_relaxed); }
bool interruptPending() { return pending.load(std::memory_order_relaxed); }

}  // namespace win16
