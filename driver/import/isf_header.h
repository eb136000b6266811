// The values of an ISF file's header text (the bytes before the curve block).
#pragma once

#include "win16/types.h"

struct IsfHeader {
    double xincr;
    double ymult;
    double yzero;      // 0.0 when the header has none
    LONG yoff;         // in levels, by the long rounding
    LONG pointCount;   // NR_PT, or STOP when NR_PT is missing
    bool envelope;     // the point format is ENV
    LONG sampleCount;  // pointCount, twice for an envelope
    DWORD blockBytes;  // the sample block: sampleCount + 5 samples
    LONG curveBytes;   // the levels the file must hold: whole (lower, upper) pairs for an envelope
};

// Reads the fields of the NUL-terminated header as a scope writes them: units
// separated by ';' (not inside quoted strings), each a header path and its value,
// field names in any letter case, long or short form; the first of each counts.
// False when a required field is missing, the header declares a point layout other
// than one signed byte, a scaling is unusable, or the point count makes no sample
// block. The text is cut up in place.
bool parseIsfHeader(char* text, IsfHeader& header);
