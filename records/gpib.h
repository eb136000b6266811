// The GPIB driver library as the driver calls it: four multiplexed entries and the
// board-name lookup, each filling the caller's status block (layout in records.h).
#pragma once

#include "win16/modules.h"

namespace gpibEntries {
// (function code, status block, board descriptor)
using Entry2 = INT16(WORD functionCode, void* statusBlock, INT16 descriptor);
// (function code, status block, board descriptor, value)
using Entry3 = INT16(WORD functionCode, void* statusBlock, INT16 descriptor, WORD value);
// (function code, status block, board descriptor, buffer, byte count)
using Entry4 = INT16(WORD functionCode, void* statusBlock, INT16 descriptor, void* buffer, DWORD count);
// (status block, board name) -> board descriptor, -1 when there is no such board
using Entry5 = INT16(void* statusBlock, LPCSTR boardName);
// 0 lets a caller that loaded the library on first use unload it again
using Entry58 = INT16();

static_assert(win16ArgumentBytes<Entry2> == 8);
static_assert(win16ArgumentBytes<Entry3> == 10);
static_assert(win16ArgumentBytes<Entry4> == 16);
static_assert(win16ArgumentBytes<Entry5> == 8);

constexpr WORD ordinal2 = 2, ordinal3 = 3, ordinal4 = 4, ordinal5 = 5, ordinal58 = 58;
}  // namespace gpibEntries

namespace gpibCodes {
constexpr WORD sendCommandBytes = 32;  // entry 4
constexpr WORD readBytes = 28;         // entry 4
constexpr WORD writeBytes = 30;        // entry 4
constexpr WORD setPrimaryAddress = 8;  // entry 3
constexpr WORD setTimeout = 13;        // entry 3
constexpr WORD setControllerMode = 2;  // entry 3
constexpr WORD setRemoteEnable = 4;    // entry 3
constexpr WORD setEndOnWrite = 14;     // entry 3
constexpr WORD interfaceClear = 3;     // entry 2
constexpr WORD boardGoToLocal = 5;     // entry 2
}  // namespace gpibCodes

constexpr WORD gpibError = 0x8000;  // bit 15 of the status word: the call failed
constexpr WORD timeoutTenSeconds = 13;
