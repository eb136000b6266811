// The clock of the win16 substitute: one clock behind GetTickCount and _ftime,
// virtual in tests, real (monotonic) by default.
#include <gtest/gtest.h>

#include "win16/clock.h"
#include "win16/misuse.h"

namespace {

// Checks exact readings on the virtual clock and only the direction of time on the real one. After
// useVirtualClock(start, step) a read gives the current time and then moves it on by step, whether
// it came through GetTickCount or _ftime, so the expected numbers depend on how many reads came
// before. The clock is shared by the whole program, which is why TearDown puts the real one back.
class Win16Clock : public ::testing::Test {
protected:
    void TearDown() override { win16::useRealClock(); }

    static int64_t millisecondsOf(const _timeb& t) { return int64_t(t.time) * 1000 + t.millitm; }
    static _timeb timeOfDay() {
        _timeb now;
        _ftime(&now);
        return now;
    }
};

TEST_F(Win16Clock, TheVirtualClockAdvancesAsItIsRead) {
    win16::useVirtualClock(1000, 5);
    EXPECT_TRUE(win16::virtualClockInUse());
    EXPECT_EQ(GetTickCount(), 1000u);
    EXPECT_EQ(GetTickCount(), 1005u);
    timeOfDay();
    EXPECT_EQ(GetTickCount(), 1015u) << "a read of the time of day moves the ticks too";
    win16::advanceClock(100);
    // The read of 1015 left the clock at 1020, and the advance of 100 makes it 1120.
    EXPECT_EQ(GetTickCount(), 1120u);

    win16::useVirtualClock(500, 0);
    EXPECT_EQ(GetTickCount(), 500u);
    EXPECT_EQ(GetTickCount(), 500u);
    win16::advanceClock(7);
    EXPECT_EQ(GetTickCount(), 507u);
}

TEST_F(Win16Clock, TimeOfDayAndTickCountTellTheSameElapsedTime) {
    win16::useVirtualClock(12345, 3);
    DWORD startTicks = GetTickCount();
    _timeb startDay = timeOfDay();
    EXPECT_EQ(startDay.time, win16::virtualTimeBase);
    // The time of day starts at virtualTimeBase when the clock is set; the tick read before this
    // one has already passed 3 ms.
    EXPECT_EQ(startDay.millitm, 3);
    EXPECT_EQ(startDay.timezone, 0);
    EXPECT_EQ(startDay.dstflag, 0);

    win16::advanceClock(2500);
    DWORD endTicks = GetTickCount();
    _timeb endDay = timeOfDay();
    // Two reads of 3 ms lie between the paired readings: 2500 + 6 = 2506.
    EXPECT_EQ(endTicks - startTicks, 2506u);
    EXPECT_EQ(millisecondsOf(endDay) - millisecondsOf(startDay), 2506);
}

TEST_F(Win16Clock, TheTickCountWrapsAndUnsignedDifferencesStayRight) {
    const DWORD start = 0xFFFFFF00;
    win16::useVirtualClock(start, 0x40);
    EXPECT_EQ(GetTickCount(), start);
    struct Step {
        DWORD advance;
        DWORD expected;  // the next read
    };
    const Step steps[] = {{0, 0xFFFFFF40}, {0x40, 0xFFFFFFC0}, {0x40, 0x00000040}, {0x1000, 0x00001080}};
    // Counts the first read's step, taken before the loop. In the third step elapsed is 0x140, so
    // the ticks wrap to 0x40 while the unsigned difference stays 0x140.
    DWORD elapsed = 0x40;
    for (auto& step : steps) {
        win16::advanceClock(step.advance);
        elapsed += step.advance;
        DWORD now = GetTickCount();
        EXPECT_EQ(now, step.expected);
        EXPECT_EQ(DWORD(now - start), elapsed);
        elapsed += 0x40;
    }
    _timeb day = timeOfDay();
    EXPECT_EQ(millisecondsOf(day) - int64_t(win16::virtualTimeBase) * 1000, int64_t(elapsed))
        << "the time of day does not wrap with the ticks";
}

TEST_F(Win16Clock, TheRealClockIsMonotonic) {
    win16::useRealClock();
    EXPECT_FALSE(win16::virtualClockInUse());
    DWORD previousTicks = GetTickCount();
    int64_t previousDay = millisecondsOf(timeOfDay());
    for (int i = 0; i < 10000; ++i) {
        DWORD ticks = GetTickCount();
        int64_t day = millisecondsOf(timeOfDay());
        // A step back by 1 would give 0xFFFFFFFF here, while a forward step across the wrap stays
        // small.
        ASSERT_LT(DWORD(ticks - previousTicks), 0x80000000u) << "the tick count went back";
        ASSERT_GE(day, previousDay) << "the time of day went back";
        previousTicks = ticks;
        previousDay = day;
    }
}

TEST_F(Win16Clock, YieldingLeavesTheVirtualClockWhereItWas) {
    win16::useVirtualClock(700, 0);
    for (int i = 0; i < 1000; ++i) Yield();
    EXPECT_EQ(GetTickCount(), 700u) << "a yield reads no clock and passes no virtual time";
}

TEST_F(Win16Clock, MovingTheRealClockOnIsMisuse) {
    win16::useRealClock();
    win16::advanceClock(10);
    EXPECT_EQ(win16::misuseRecord().size(), 1u);
    win16::clearMisuseRecord();
}

}  // namespace
