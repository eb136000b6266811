// Device-level operations on one instrument named by a GPIB address word:
// primary address in bits 0-5, board index in bits 6-7, secondary address + 96 in
// the high byte (0 = none). A board is named by its code, -1 to -4 for GPIB0 to
// GPIB3; any other code names no board.
#pragma once

#include "win16/types.h"

struct SplitAddress {
    WORD primary;
    BYTE secondaryByte;  // 0, or secondary address + 96
    WORD boardAddress;   // the board's own primary address
};

SplitAddress splitAddress(WORD addressWord);
INT16 descriptorOf(INT16 boardCode);
void unaddressAll();
INT16 addressListener(WORD addressWord);
INT16 addressTalker(WORD addressWord);
INT16 sendCommand(INT16 boardCode, const BYTE* bytes, DWORD count);
LONG boardWrite(INT16 boardCode, const void* buffer, DWORD count);
LONG boardRead(INT16 boardCode, void* buffer, DWORD count);
LONG deviceWrite(WORD addressWord, const void* buffer, DWORD count);
LONG deviceRead(WORD addressWord, void* buffer, DWORD count);
// The buffer holds count + 1 bytes: a NUL follows what was read. 0 on failure.
LONG deviceReadText(char* buffer, DWORD count, WORD addressWord);
// A word above 0 names a device; 0 or below is taken as a board code.
INT16 goToLocal(INT16 addressWord);
// Go to local for the device of any word, primary address 0 of GPIB0 included: the
// device is addressed to listen and receives the go-to-local byte.
INT16 deviceGoToLocal(WORD addressWord);
INT16 initBoard(INT16 boardCode);
WORD setupBoard(INT16 descriptor);
INT16 delayMs(LONG milliseconds);
// The address word of the first device from startAddress whose reply to the query
// contains the expected text, or -1.
LONG findListener(const char* query, const char* expected, WORD startAddress, BOOL singleAddress);

// The board code of the word that was split last.
INT16 currentBoardCode();
// The board's own primary address as its set-up found it.
WORD boardAddressOf(INT16 boardCode);
