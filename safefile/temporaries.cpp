#include "safefile/temporaries.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

namespace safe_file {

namespace {

// A slot is read by the handler only once it is live: its path is whole by then.
enum : int { freeSlot, filling, live };
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots' state");

struct Slot {
    std::atomic<int> state{freeSlot};
    bool folder = false;
    char path[PATH_MAX] = {};
};

Slot slots[16];  // a run has a few at once at most

}  // namespace

int trackTemporary(const std::string& path, bool folder) {
    if (path.empty() || path.size() >= sizeof slots[0].path) return -1;
    for (int i = 0; i < int(std::size(slots)); ++i) {
        Slot& slot = slots[i];
        int expected = freeSlot;
        if (!slot.state.compare_exchange_strong(expected, filling)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.folder = folder;
        slot.state.store(live, std::memory_order_release);
        return i;
    }
    return -1;
}

void untrack(int slot) {
    if (slot >= 0) slots[slot].state.store(freeSlot, std::memory_order_release);
}

bool isTracked(const std::string& path) {
    for (const Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == live && path == slot.path) return true;
    return false;
}

void removeTemporaries() {
    const int saved = errno;
    for (bool folders : {false, true})
        for (const Slot& slot : slots) {
            if (slot.state.load(std::memory_order_acquire) != live || slot.folder != folders) continue;
            if (folders) rmdir(slot.path);
            else unlink(slot.path);
        }
    errno = saved;
}

}  // namespace safe_file
