// The values of an ISF file's header text (the bytes before the curve block).
#pragma once

#include "win16/types.h"

struct IsfHeader {
    double xincr;
    double ymult;
    double yzero;      // 0.0 when the header has none
    LONG yoff;         // in levels, by the long rounding
    LONG pointCount;   // NR_PT, or STOP when NR_PT is missing
    bool envelope;     // "ENV" anywhere in the header
    LONG sampleCount;  // pointCount, twice for an envelope
    DWORD blockBytes;  // the sample block: sampleCount + 5 samples
};

// Reads the keywords of the NUL-terminated header, cutting their values at ';' in
// place. False when a required keyword is missing, the header declares a point
// layout other than one signed byte, or the point count makes no sample block.
bool parseIsfHeader(char* text, IsfHeader& header);
