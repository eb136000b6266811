// What DOTHESEND shares with its dialog while it runs (the user's choices live in
// the driver's dialog choices, the points to send in the export state).
#pragma once

#include "win16/types.h"

struct SendState {
    HINSTANCE instance;
    void* instrument;       // the instrument record, locked for the whole call
    double sampleInterval;  // seconds per point, from the info record
    LONG markerPoints;      // the marker range's points, limited to 32767
};

extern SendState sending;
