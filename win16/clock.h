// One clock for the tick count and the time of day: monotonic real time by default,
// a virtual clock in tests that advances as it is read. The tick count is 32 bits
// and wraps; waits compare unsigned differences.
#pragma once

#include "win16/types.h"

WIN16API DWORD GetTickCount();

// The run-time library's time of day: seconds and milliseconds.
struct _timeb {
    int32_t time;
    uint16_t millitm;
    int16_t timezone;
    int16_t dstflag;
};
WIN16API void _ftime(struct _timeb* now);

// Gives the processor to others for a moment, as a program of the platform did in
// a wait loop: on the real clock a sleep of about a millisecond, on the virtual
// clock nothing at all (its time moves only as it is read).
WIN16API void Yield();

namespace win16 {

// The time of day of a virtual clock when it starts: 1995-01-01 00:00:00 UTC.
constexpr int32_t virtualTimeBase = 788918400;

// Virtual time: the tick count starts at `startTicks` and every read of either
// clock advances it by `stepPerRead` milliseconds (a read returns the time before
// its step). _ftime then gives virtualTimeBase plus the elapsed virtual milliseconds,
// in UTC without daylight saving, so both clocks tell the same elapsed time.
// Real time: the tick count is the monotonic source in milliseconds; the time of day
// is the system's at the first use of the clock, advanced by that same source.
WIN16API void useVirtualClock(DWORD startTicks, DWORD stepPerRead = 1);
WIN16API void useRealClock();
WIN16API bool virtualClockInUse();
// Moves the virtual clock on without a read; misuse on the real clock.
WIN16API void advanceClock(DWORD milliseconds);

}  // namespace win16
