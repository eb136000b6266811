#include "win16/memory.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "win16/handle_ring.h"
#include "win16/misuse.h"
#include "win16/spin_lock.h"

using win16::recordMisuse;

namespace {

// Global memory handles are 0x0001..0x3FFF; window handles start at 0x4000 and
// module instances at 0x8000, so a handle of the wrong kind is recognisable.
constexpr HGLOBAL firstHandle = 0x0001;
constexpr HGLOBAL lastHandle = 0x3FFF;
constexpr std::size_t capacity = lastHandle - firstHandle + 1;

struct Slot {
    void* data = nullptr;  // one contiguous allocation; never moves while the block lives
    DWORD size = 0;
    WORD locks = 0;
    bool live = false;
    bool everUsed = false;  // tells a freed handle from one never handed out
};

struct Table {
    // Held for a few instructions at every call; no allocation or release of a block
    // happens under it.
    win16::SpinLock spin;
    Slot slots[capacity];
    // One bit a slot, set while it holds a live block: the report walks the live
    // blocks, not the whole table (a test or a fuzz target asks after every call).
    std::uint64_t liveBits[(capacity + 63) / 64] = {};
    win16::HandleRing<HGLOBAL, capacity> freeHandles{firstHandle};
    std::size_t failAtAllocation = 0;  // counts down; the allocation that reaches 0 fails
    std::size_t allocations = 0;       // GlobalAlloc calls, failed ones too
    std::optional<DWORD> failAbove;
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0;  // the high-water mark of liveBytes
};

Table& table() {
    static Table instance;
    return instance;
}

void markLive(Table& t, std::size_t slot, bool live) {
    const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
    if (live) t.liveBits[slot / 64] |= bit;
    else t.liveBits[slot / 64] &= ~bit;
}

std::string hex(HGLOBAL handle) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(handle));
    return text;
}

// The live block behind `handle`, or nullptr after recording why it is not one.
Slot* findBlock(Table& t, HGLOBAL handle, const char* caller) {
    std::string what;
    if (handle >= firstHandle && handle <= lastHandle) {
        Slot& slot = t.slots[handle - firstHandle];
        if (slot.live) return &slot;
        what = slot.everUsed ? "freed" : "unknown";
    } else if (handle == 0) {
        what = "null";
    } else if (handle < 0x8000) {
        what = "not a global memory handle (a window handle?)";
    } else {
        what = "not a global memory handle (a module instance?)";
    }
    recordMisuse(std::string(caller) + ": " + what + " handle " + hex(handle));
    return nullptr;
}

}  // namespace

// Allocating 0 bytes gives a valid handle of size 0, whose lock returns a unique,
// non-null address that must not be read or written.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    Table& t = table();
    {
        std::lock_guard lock(t.spin);
        ++t.allocations;
        if (t.failAtAllocation != 0 && --t.failAtAllocation == 0) return 0;
        if (t.failAbove && bytes > *t.failAbove) return 0;
        if (t.freeHandles.empty()) return 0;
    }
    std::size_t real = bytes == 0 ? 1 : bytes;
    void* data = (flags & GMEM_ZEROINIT) ? std::calloc(real, 1) : std::malloc(real);
    if (!data) return 0;
    std::lock_guard lock(t.spin);
    if (t.freeHandles.empty()) {  // another thread took the last handle meanwhile
        std::free(data);
        return 0;
    }
    HGLOBAL handle = t.freeHandles.take();
    t.slots[handle - firstHandle] = Slot{data, bytes, 0, true, true};
    markLive(t, handle - firstHandle, true);
    t.liveBytes += bytes;
    t.peakBytes = std::max(t.peakBytes, t.liveBytes);
    return handle;
}

LPVOID GlobalLock(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard lock(t.spin);
    Slot* slot = findBlock(t, handle, "GlobalLock");
    if (!slot) return nullptr;
    if (slot->locks == 0xFFFF) {
        recordMisuse("GlobalLock: lock count of handle " + hex(handle) + " overflows");
        return nullptr;
    }
    ++slot->locks;
    return slot->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard lock(t.spin);
    Slot* slot = findBlock(t, handle, "GlobalUnlock");
    if (!slot) return FALSE;
    if (slot->locks == 0) {
        recordMisuse("GlobalUnlock: handle " + hex(handle) + " is not locked");
        return FALSE;
    }
    --slot->locks;
    return slot->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    if (handle == 0) return 0;
    Table& t = table();
    void* data;
    {
        std::lock_guard lock(t.spin);
        Slot* slot = findBlock(t, handle, "GlobalFree");
        if (!slot) return handle;
        if (slot->locks > 0) {
            recordMisuse("GlobalFree: handle " + hex(handle) + " is locked (" +
                         std::to_string(slot->locks) + ")");
            return handle;
        }
        data = slot->data;
        t.liveBytes -= slot->size;
        *slot = Slot{nullptr, 0, 0, false, true};
        markLive(t, handle - firstHandle, false);
        t.freeHandles.give(handle);
    }
    std::free(data);
    return 0;
}

DWORD GlobalSize(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard lock(t.spin);
    Slot* slot = findBlock(t, handle, "GlobalSize");
    return slot ? slot->size : 0;
}

namespace win16 {

std::size_t MemoryReport::lockedCount() const {
    std::size_t count = 0;
    for (auto& block : live) count += block.lockCount > 0;
    return count;
}

MemoryReport memoryReport() {
    Table& t = table();
    std::lock_guard lock(t.spin);
    MemoryReport report;
    for (std::size_t word = 0; word < std::size(t.liveBits); ++word)
        for (std::uint64_t bits = t.liveBits[word]; bits; bits &= bits - 1) {
            const std::size_t i = word * 64 + std::size_t(std::countr_zero(bits));
            const Slot& slot = t.slots[i];
            report.live.push_back({HGLOBAL(firstHandle + i), slot.size, slot.locks});
        }
    return report;
}

// A question of tests, not a use of the handle: 0 for a handle without a block.
WORD lockCount(HGLOBAL handle) {
    Table& t = table();
    std::lock_guard lock(t.spin);
    if (handle < firstHandle || handle > lastHandle) return 0;
    const Slot& slot = t.slots[handle - firstHandle];
    return slot.live ? slot.locks : 0;
}

std::size_t handleTableCapacity() { return capacity; }

uint64_t liveBytes() {
    std::lock_guard lock(table().spin);
    return table().liveBytes;
}

uint64_t peakLiveBytes() {
    std::lock_guard lock(table().spin);
    return table().peakBytes;
}

void resetPeakLiveBytes() {
    std::lock_guard lock(table().spin);
    table().peakBytes = table().liveBytes;
}

std::size_t allocationCount() {
    Table& t = table();
    std::lock_guard lock(t.spin);
    return t.allocations;
}

void failNthAllocation(std::size_t n) {
    Table& t = table();
    std::lock_guard lock(t.spin);
    t.failAtAllocation = n;
}

void failAllocationsAbove(DWORD bytes) {
    Table& t = table();
    std::lock_guard lock(t.spin);
    t.failAbove = bytes;
}

void clearMemoryFaults() {
    Table& t = table();
    std::lock_guard lock(t.spin);
    t.failAtAllocation = 0;
    t.failAbove.reset();
}

}  // namespace win16
