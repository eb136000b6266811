// The curve block of a host waveform: "CURVE " and an IEEE 488.2 definite-length
// block of signed 8-bit levels, built into exportState.blockBuffer (movable,
// unlocked; the caller frees it). Both return the block's length L, or 0 after an
// allocation failure (message 300 shown with `instance`, nothing left behind).
#pragma once

#include "win16/types.h"

// Takes pointsToSend points from the range start (firstMarker when betweenMarkers).
DWORD encodePlain(HINSTANCE instance, HGLOBAL info, HGLOBAL waveform, double ymult);
// Makes pointsToSend even, applies the don't-care picks and, when sending between
// markers with dontCareFill, the fill up to the record length; sets fillMode.
DWORD encodeEnvelope(HINSTANCE instance, HGLOBAL info, HGLOBAL waveform, double ymult);

// A double to a signed 8-bit level: short rounding, then limited to -128..127.
int8_t clipToByte(double x);
