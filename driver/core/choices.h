// The user's last dialog choices, kept module-wide between calls and per
// instrument in the host's settings block.
#pragma once

#include "win16/types.h"

struct DialogChoices {
    WORD acquireSource;
    BYTE createNew;
    WORD sendTarget;
    double startAt;
    WORD betweenMarkers;
    BYTE dontCareFill;
    BYTE startAtUnits;
};

extern DialogChoices choices;

// The settings block of the (locked) instrument record, 0 when it has none.
HGLOBAL settingsBlockOf(const void* instrument);
// The record's settings block, created from the current choices when it has none
// (guarded allocation; 0 after its message).
HGLOBAL settingsBlockFor(HWND owner, HINSTANCE instance, void* instrument);
