// The host's instrument record: where the scope is on the bus, and the settings
// block of the user's last dialog choices that the driver hangs on it.
#pragma once

#include "win16/types.h"

constexpr BYTE busTypeGpib = 1;

// boardIndex 0 to 3 (GPIB0 to GPIB3); secondaryAddress -1 for none.
HGLOBAL createInstrumentRecord(int boardIndex, INT16 primaryAddress, INT16 secondaryAddress);
// Frees the record and the settings block that the driver created for it.
void freeInstrumentRecord(HGLOBAL record);
