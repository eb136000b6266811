// What DOTHEACQUIRE shares with its dialog while it runs (the user's choices
// themselves live in the driver's dialog choices).
#pragma once

#include "win16/files.h"
#include "win16/types.h"

struct AcquisitionState {
    HINSTANCE instance;
    void* instrument;  // the instrument record, locked for the whole call
    HGLOBAL firstWaveform;
    char newWaveformName[20];
    OFSTRUCT fileStruct;
};

extern AcquisitionState acquisition;

// The dialog's result when a probe failed and the user gave up: the export fails.
constexpr INT16 probeFailed = -2;
