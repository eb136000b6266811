// Received curve bytes as the host's 32-bit samples, stored as they arrive: a plain
// curve level by level, an envelope straight into the host's two-trace layout, and
// the highest and lowest level taken on the way, while the bytes are still in the
// cache. A record can hold 500000 levels, so nothing reads the block again.
#pragma once

#include "win16/types.h"

// The extremes of the levels stored; the starting values let any level replace them.
struct LevelExtremes {
    LONG highest = -129;
    LONG lowest = 129;
};

// The sample block of one import and what has been stored in it.
struct CurveSamples {
    LONG* samples;
    // The curve's levels (NR_PT): for an envelope the (lower, upper) pairs received,
    // whose upper trace fills 0 .. points-1 and lower trace points .. 2 points-1.
    DWORD points;
    bool envelope;
    LevelExtremes extremes = {};
};

// Curve bytes first .. first + count - 1 into their samples; `bytes` must not
// overlap the block. In an envelope, byte 2k (the lower level of pair k) goes to
// points + 2k and points + 2k + 1, byte 2k + 1 (its upper level) to 2k and 2k + 1;
// with an odd point count the last byte is half a pair and no level, stored nowhere.
void storeLevels(CurveSamples& curve, const BYTE* bytes, DWORD first, DWORD count);

// After the last byte: with an odd point count the envelope's last point repeats
// the last pair in both traces (both stay 0 without any pair).
void finishLevels(CurveSamples& curve);
