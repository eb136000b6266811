// The export state that the send, the Send dialog and the ISF writer share with the
// encoders. The user's choices among it (send target, Start At, between markers,
// don't-care fill, Start At units) are the driver's dialog choices (core/choices.h).
#pragma once

#include "win16/types.h"

struct ExportState {
    char locationName[6];  // the instrument's name of the send target ("REF1" ...)
    LONG pointsToSend;     // points the encoders take from the range start
    LONG wholePoints;      // points of the waveform being sent
    WORD envelopeSent;     // its envelope flag
    LONG allocLength;      // 0, or the record length to allocate the reference with
    WORD fillMode;         // 1 when the last block built carries don't-care fill
    HGLOBAL blockBuffer;   // the curve block built last; its caller frees it
};

extern ExportState exportState;
