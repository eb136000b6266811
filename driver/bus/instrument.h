// The instrument named by the host's instrument record (kept locked by the calling
// export): connect with identification and search, command writes, reply reads,
// block writes in parts, and the return to local control.
#pragma once

#include "win16/types.h"

WORD makeAddressWord(const void* record);


// 1 when the right scope answers at the record's address (perhaps after a search,
// which writes the found primary address back); 0 when the user cancelled. A record
// whose board, primary or secondary address names no device of its own never
// answers: its board code is -1..-4, its primary 0..30 and not the board's own, its
// secondary -1 (none) or 0..30.
INT16 connectInstrument(HINSTANCE instance, HWND owner, void* record);
LONG identifyInstrument(const void* record, const char* query, const char* expected, BOOL singleAddress);
INT16 initInstrumentBus(const void* record);
LONG instrumentWrite(const void* record, const char* text);
// The buffer holds count + 1 bytes; a NUL follows what was read. 0 when the bus failed.
LONG instrumentRead(const void* record, char* buffer, DWORD count, WORD unused);
// Phase 0 is the first part of a transfer, above 0 a middle part, below 0 the last.
INT16 instrumentWriteBlock(const void* record, const void* bytes, DWORD count, INT16 phase);
void instrumentGoToLocal(const void* record);
// A selected device clear: the scope drops the input it holds, such as the first
// parts of a block whose later part failed.
void instrumentClear(const void* record);

// The caption of dialog 400 for the address that did not answer.
const char* notFoundCaption();
