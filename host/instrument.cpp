/*
 * Creates and frees the host's instrument record, locking the global block only while its fields
 * are read or written.
 */
#include "host/instrument.h"

#include "records/records.h"
#include "win16/memory.h"

HGLOBAL createInstrumentRecord(int boardIndex, INT16 primaryAddress, INT16 secondaryAddress) {
    HGLOBAL handle = GlobalAlloc(GHND, instrumentRecord::size);
    if (!handle) return 0;
    void* record = GlobalLock(handle);
    instrumentRecord::busType.set(record, busTypeGpib);
    // Boards count down from -1: board 0 is stored as -1, board 3 as -4.
    instrumentRecord::boardCode.set(record, INT16(-1 - boardIndex));
    instrumentRecord::primaryAddress.set(record, primaryAddress);
    instrumentRecord::secondaryAddress.set(record, secondaryAddress);
    GlobalUnlock(handle);
    return handle;
}

void freeInstrumentRecord(HGLOBAL handle) {
    if (!handle) return;
    void* record = GlobalLock(handle);
    // Read before the record is freed, since the handle is kept in it.
    HGLOBAL settings = instrumentRecord::settingsHandle.get(record);
    GlobalUnlock(handle);
    GlobalFree(settings);
    GlobalFree(handle);
}
