// Global memory: movable blocks behind 16-bit handles with nesting lock counts.
// Blocks may be far larger than 64 KiB (sizes are 32 bits). A handle is never 0;
// when the handle table is full, GlobalAlloc returns 0.
//
// Handles are 0x0001..0x3FFF (window handles live in 0x4000..0x7FFF, module instances
// from 0x8000), and a freed handle value comes back only after every other free value
// has been handed out, so a use after free is recognised. Blocks never move: the
// address from GlobalLock stays valid while the block lives. Allocating 0 bytes gives
// a valid handle of size 0 whose lock returns a non-null address not to be touched.
// Misuse (recorded, see misuse.h): locking, unlocking, sizing or freeing a handle that
// has no block; unlocking a block that is not locked; freeing a locked block, which is
// refused (the handle is returned and the block kept).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "win16/types.h"

WIN16API HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
WIN16API LPVOID GlobalLock(HGLOBAL handle);
// Returns TRUE while the block stays locked.
WIN16API BOOL GlobalUnlock(HGLOBAL handle);
// 0 on success, the handle when it could not be freed. Freeing 0 is harmless.
WIN16API HGLOBAL GlobalFree(HGLOBAL handle);
WIN16API DWORD GlobalSize(HGLOBAL handle);

namespace win16 {

struct LiveBlock {
    HGLOBAL handle;
    DWORD size;
    WORD lockCount;
};

struct WIN16API MemoryReport {
    std::vector<LiveBlock> live;  // every block not yet freed, in handle order
    std::size_t lockedCount() const;
};

WIN16API MemoryReport memoryReport();
// The lock count of a live block; 0, and no misuse, for a handle without a block.
WIN16API WORD lockCount(HGLOBAL handle);
// Bytes in live blocks now, and their high-water mark since the last reset; for
// benchmarks that watch what a call allocates.
WIN16API uint64_t liveBytes();
WIN16API uint64_t peakLiveBytes();
WIN16API void resetPeakLiveBytes();

// The number of handles the table can hold at once.
WIN16API std::size_t handleTableCapacity();

// Every GlobalAlloc call so far, failed ones too: what a call allocates is the
// difference of two counts.
WIN16API std::size_t allocationCount();

// Fault switches: the n-th allocation from now (1 = the next) fails; every
// allocation above `bytes` fails. Cleared by clearMemoryFaults.
WIN16API void failNthAllocation(std::size_t n);
WIN16API void failAllocationsAbove(DWORD bytes);
WIN16API void clearMemoryFaults();

}  // namespace win16
