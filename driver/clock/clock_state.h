// What the clock-rate exports share with their dialogs and the clock check; kept
// from one call to the next.
#pragma once

#include "win16/types.h"

struct ClockState {
    HINSTANCE instance;    // of the last clock-rate export: its dialogs and messages
    HWND fallbackOwner;    // of the last CHECKCLOCKRATE: owns dialog 700 when the check has no owner
    double workingInterval;  // the interval the Clock Rate dialog edits, seconds per point
    WORD currentField;     // the field of dialog 800 that last had the focus
};

extern ClockState clockState;

// The host's number format of every text the clock dialogs show.
constexpr double clockNumberFormat = 2.0;
