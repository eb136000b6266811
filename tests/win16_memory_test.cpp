// Global memory of the win16 substitute: handles, nesting locks, the handle table,
// the record of misuse and the allocation fault switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "win16/memory.h"
#include "win16/misuse.h"

namespace {

// Exercises global memory through the GlobalAlloc family and checks the outcome with the win16
// reports on live blocks, locks and misuse. The handle table, the misuse record and the fault
// switches are shared by the whole process, so what one test leaves behind reaches the next. Each
// test therefore unlocks and frees its blocks, and one that provokes misuse checks and clears the
// record through expectOneMisuse. The peak test at the end stands outside the fixture and measures
// against a starting value instead.
class Win16Memory : public ::testing::Test {
protected:
    // A block left behind would also take a slot from the tests that fill the whole table and
    // count its handles.
    void TearDown() override {
        win16::clearMemoryFaults();
        EXPECT_TRUE(win16::memoryReport().live.empty()) << "the test left blocks allocated";
    }

    // The test provoked exactly one misuse, naming `fragment`; the record is cleared.
    static void expectOneMisuse(const std::string& fragment) {
        auto record = win16::misuseRecord();
        ASSERT_EQ(record.size(), 1u);
        EXPECT_NE(record[0].find(fragment), std::string::npos) << record[0];
        win16::clearMisuseRecord();
    }
};

// The lock count runs 1, 2, 1, 0. GlobalUnlock returns TRUE while locks remain and FALSE when the
// last one goes, so FALSE is no error here. Locking again must give the old address, although the
// block is movable.
TEST_F(Win16Memory, LocksNestAndTheAddressStaysPut) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 100);
    ASSERT_NE(block, 0);
    // Memory handles stay at or below 0x3FFF, apart from values such as 0x4001 and 0x8001, which
    // the misuse test below expects to be recognised as other kinds of handle.
    EXPECT_LE(block, 0x3FFF);

    void* first = GlobalLock(block);
    void* second = GlobalLock(block);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(win16::lockCount(block), 2);

    EXPECT_EQ(GlobalUnlock(block), TRUE);
    EXPECT_EQ(win16::lockCount(block), 1);
    EXPECT_EQ(GlobalUnlock(block), FALSE);
    EXPECT_EQ(win16::lockCount(block), 0);
    EXPECT_EQ(GlobalLock(block), first);
    GlobalUnlock(block);

    EXPECT_EQ(GlobalFree(block), 0);
}

TEST_F(Win16Memory, BlocksOfEverySizeKeepTheirSize) {
    struct Case {
        UINT flags;
        DWORD bytes;
    };
    // The sizes include both sides of 64 KiB, where a 16-bit count would overflow, and GlobalSize
    // must return them exactly, without rounding up.
    const Case cases[] = {
        {GMEM_FIXED, 0}, {GMEM_MOVEABLE, 1}, {GHND, 65535}, {GHND, 65536}, {GMEM_FIXED, 70000},
        {GMEM_MOVEABLE, 4u << 20},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        HGLOBAL block = GlobalAlloc(c.flags, c.bytes);
        ASSERT_NE(block, 0);
        EXPECT_EQ(GlobalSize(block), c.bytes);
        auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
        ASSERT_NE(bytes, nullptr);  // also for 0 bytes: a valid address not to be touched
        // Writes both ends of the block; with 1 byte they are the same one.
        if (c.bytes > 0) bytes[0] = bytes[c.bytes - 1] = 0x5A;
        GlobalUnlock(block);
        EXPECT_EQ(GlobalFree(block), 0);
    }
}

TEST_F(Win16Memory, ZeroInitFillsALargeBlock) {
    constexpr DWORD size = 6u << 20;
    HGLOBAL block = GlobalAlloc(GHND, size);
    ASSERT_NE(block, 0);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; }));
    GlobalUnlock(block);
    GlobalFree(block);
}

// Freeing 0 returns 0 like a successful free and leaves no record, whereas locking 0 counts as
// misuse.
TEST_F(Win16Memory, FreeingNullIsHarmless) {
    EXPECT_EQ(GlobalFree(0), 0);
    EXPECT_TRUE(win16::misuseRecord().empty());
}

TEST_F(Win16Memory, AFullTableReturnsZero) {
    ASSERT_EQ(win16::handleTableCapacity(), 0x3FFFu);
    // The set drops duplicates, so its size proves that all 16383 handles differ. Being sorted, it
    // also gives the lowest and the highest at its ends.
    std::set<HGLOBAL> handles;
    for (std::size_t i = 0; i < win16::handleTableCapacity(); ++i) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 1);
        ASSERT_NE(block, 0) << "allocation " << i;
        handles.insert(block);
    }
    EXPECT_EQ(handles.size(), win16::handleTableCapacity());
    EXPECT_GE(*handles.begin(), 0x0001);
    EXPECT_LE(*handles.rbegin(), 0x3FFF);

    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), 0);

    for (HGLOBAL block : handles) EXPECT_EQ(GlobalFree(block), 0);
}

// Holding back a freed handle lets a late use of it be recognised instead of hitting a new block.
// The misuse test relies on this.
TEST_F(Win16Memory, AFreedHandleIsNotHandedOutAgainAtOnce) {
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);
    GlobalFree(first);
    HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 8);
    EXPECT_NE(second, first);
    GlobalFree(second);
}

TEST_F(Win16Memory, EveryMisuseLandsInTheRecord) {
    // Stays freed through all the cases, though each allocates a block of its own. If one of those
    // got this number, the "freed" cases would act on a live block.
    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 16);
    GlobalFree(freed);
    struct Case {
        const char* name;
        std::function<void(HGLOBAL live)> misuse;
        const char* recorded;
    };
    const Case cases[] = {
        {"unlock an unlocked block", [](HGLOBAL live) { EXPECT_EQ(GlobalUnlock(live), FALSE); },
         "not locked"},
        {"free a locked block",
         [](HGLOBAL live) {
             GlobalLock(live);
             // GlobalFree returns the handle itself when it fails and 0 when it succeeds. The
             // unlock below lets the loop free the block without a second record.
             EXPECT_EQ(GlobalFree(live), live);
             EXPECT_EQ(win16::memoryReport().live.size(), 1u) << "the block is kept";
             GlobalUnlock(live);
         },
         "is locked"},
        {"lock a freed handle", [&](HGLOBAL) { EXPECT_EQ(GlobalLock(freed), nullptr); }, "freed"},
        {"unlock a freed handle", [&](HGLOBAL) { EXPECT_EQ(GlobalUnlock(freed), FALSE); }, "freed"},
        {"size a freed handle", [&](HGLOBAL) { EXPECT_EQ(GlobalSize(freed), 0u); }, "freed"},
        {"free a freed handle", [&](HGLOBAL) { EXPECT_EQ(GlobalFree(freed), freed); }, "freed"},
        {"lock null", [](HGLOBAL) { EXPECT_EQ(GlobalLock(0), nullptr); }, "null"},
        {"lock a window handle", [](HGLOBAL) { EXPECT_EQ(GlobalLock(0x4001), nullptr); },
         "window handle"},
        {"size a module instance", [](HGLOBAL) { EXPECT_EQ(GlobalSize(0x8001), 0u); },
         "module instance"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HGLOBAL live = GlobalAlloc(GMEM_MOVEABLE, 16);
        c.misuse(live);
        expectOneMisuse(c.recorded);
        EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
        EXPECT_EQ(GlobalFree(live), 0);
    }
}

// The report walks the live blocks alone: over the whole table, with blocks freed here
// and there, it lists exactly the others, in handle order.
TEST_F(Win16Memory, TheReportOfAFullTableListsEveryLiveBlockInOrder) {
    std::vector<HGLOBAL> handles;
    for (HGLOBAL handle; (handle = GlobalAlloc(GMEM_MOVEABLE, 1)) != 0;) handles.push_back(handle);
    ASSERT_EQ(handles.size(), win16::handleTableCapacity());
    std::vector<HGLOBAL> kept;
    for (size_t i = 0; i < handles.size(); ++i) {
        // Of the first indexes, 0, 3 and 6 are freed by the first condition; 127 only by the
        // second.
        if (i % 3 == 0 || i % 64 == 63) GlobalFree(handles[i]);
        else kept.push_back(handles[i]);
    }
    // The handles were gathered in the order of allocation, which need not be the order of their
    // numbers, while the report is sorted by handle.
    std::sort(kept.begin(), kept.end());
    std::vector<HGLOBAL> listed;
    for (const auto& block : win16::memoryReport().live) listed.push_back(block.handle);
    EXPECT_EQ(listed, kept);
    for (HGLOBAL handle : kept) GlobalFree(handle);
    EXPECT_TRUE(win16::memoryReport().live.empty());
}

TEST_F(Win16Memory, TheReportListsLiveBlocksAndTheirLocks) {
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 10);
    HGLOBAL b = GlobalAlloc(GHND, 200000);
    HGLOBAL c = GlobalAlloc(GMEM_FIXED, 30);
    GlobalLock(b);
    GlobalLock(b);
    GlobalLock(c);
    GlobalFree(a);

    auto report = win16::memoryReport();
    ASSERT_EQ(report.live.size(), 2u);
    // Nothing is assumed about which of b and c got the lower number. minmax returns references,
    // which is fine for these two variables but would dangle with temporaries.
    auto [first, second] = std::minmax(b, c);
    EXPECT_EQ(report.live[0].handle, first) << "in handle order";
    EXPECT_EQ(report.live[1].handle, second);
    for (auto& block : report.live) {
        EXPECT_EQ(block.size, block.handle == b ? 200000u : 30u);
        EXPECT_EQ(block.lockCount, block.handle == b ? 2 : 1);
    }
    // Counts blocks, not locks: b is locked twice and c once, yet the result is 2.
    EXPECT_EQ(report.lockedCount(), 2u);

    GlobalUnlock(b);
    GlobalUnlock(b);
    GlobalUnlock(c);
    EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
    GlobalFree(b);
    GlobalFree(c);
}

// The count starts at the switch: calls one and two succeed, the third returns 0, and the fourth
// works again without any clearing.
TEST_F(Win16Memory, TheNthAllocationFailsOnce) {
    win16::failNthAllocation(3);
    HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 4);
    HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 4), 0);
    EXPECT_EQ(win16::memoryReport().live.size(), 2u) << "the failed call left nothing";
    HGLOBAL fourth = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_NE(fourth, 0);
    for (HGLOBAL block : {first, second, fourth}) GlobalFree(block);
}

// The limit itself still fits: 1000 bytes succeed and 1001 fail. Unlike the switch for the nth
// allocation, this one keeps failing until it is cleared.
TEST_F(Win16Memory, AllocationsAboveASizeFailUntilCleared) {
    win16::failAllocationsAbove(1000);
    HGLOBAL fits = GlobalAlloc(GMEM_MOVEABLE, 1000);
    EXPECT_NE(fits, 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1001), 0);
    EXPECT_EQ(GlobalAlloc(GHND, 4u << 20), 0);
    EXPECT_EQ(win16::memoryReport().live.size(), 1u);
    win16::clearMemoryFaults();
    HGLOBAL large = GlobalAlloc(GMEM_MOVEABLE, 1001);
    EXPECT_NE(large, 0);
    GlobalFree(fits);
    GlobalFree(large);
}

}  // namespace

namespace {

// Above the base, the live bytes run 1000, 4000, 3000, 3500 and back to 0, while the peak stays at
// 4000. The first reset discards peaks of earlier tests; a reset sets the peak to the bytes live
// at that moment, not to zero.
TEST(GlobalMemoryPeak, FollowsTheLiveBytesAndRestartsFromThemOnReset) {
    win16::resetPeakLiveBytes();
    const uint64_t base = win16::liveBytes();
    HGLOBAL first = GlobalAlloc(GHND, 1000);
    HGLOBAL second = GlobalAlloc(GHND, 3000);
    EXPECT_EQ(win16::liveBytes(), base + 4000);
    GlobalFree(first);
    HGLOBAL third = GlobalAlloc(GHND, 500);
    EXPECT_EQ(win16::peakLiveBytes(), base + 4000);
    GlobalFree(second);
    GlobalFree(third);
    EXPECT_EQ(win16::liveBytes(), base);
    win16::resetPeakLiveBytes();
    EXPECT_EQ(win16::peakLiveBytes(), base);
}

}  // namespace
