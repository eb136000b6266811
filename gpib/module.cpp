// The GPIB library as a module: entries 2, 3, 4 and 5 take a function code or a board
// name and fill the caller's status block (gpib/codes.h says what it holds); entry
// 58 tells a caller that loaded the library on first use that it may unload it. The
// boards and their backends belong to the process (gpib/boards.h); the module keeps
// only what a board's user set: its timeout and whether writes end with END.
#include <strings.h>

#include "gpib/boards.h"
#include "gpib/codes.h"
#include "records/records.h"
#include "win16/interrupt.h"

namespace {

// The timeout is kept as a code, an index into gpibTimeouts::microseconds, and is turned into a
// time only when a transfer starts.
struct BoardUse {
    WORD timeoutCode;
    bool endOnWrite;
};

// Indexed by the board descriptor. The entries look the board up first and touch this array only
// when there is one.
BoardUse uses[gpib::boardCount];

// Puts the user's settings back to ten seconds and END on writes; the backends are not touched.
BOOL startAfresh(HINSTANCE, WORD, WORD, LPSTR) {
    for (BoardUse& use : uses) use = {timeoutTenSeconds, true};
    return TRUE;
}

// A null status block is allowed: the caller then has only the returned status. The short count
// holds the low 16 bits, so 70000 bytes give 4464 there and 70000 in byteCount.
INT16 finish(void* statusBlock, WORD status, WORD error, DWORD count) {
    if (statusBlock) {
        gpibStatus::statusWord.set(statusBlock, status);
        gpibStatus::errorCode.set(statusBlock, error);
        gpibStatus::shortCount.set(statusBlock, LOWORD(count));
        gpibStatus::byteCount.set(statusBlock, count);
    }
    return INT16(status);
}

INT16 fail(void* statusBlock, WORD error) { return finish(statusBlock, gpibStatusBits::error, error, 0); }

// On success the error field carries the previous value of a setting, so a caller must look at the
// status before reading that field as an error.
INT16 complete(void* statusBlock, WORD previous = 0) {
    return finish(statusBlock, gpibStatusBits::complete, previous, 0);
}

// Anything but done becomes backendFailed here, a timeout included; only transfers tell the
// outcomes apart.
INT16 outcomeResult(void* statusBlock, gpib::Outcome outcome) {
    return outcome == gpib::Outcome::done ? complete(statusBlock) : fail(statusBlock, gpibErrors::backendFailed);
}

// The transfer by value, so that it stays in the registers it came back in.
INT16 transferResult(void* statusBlock, gpib::Transfer transfer) {
    WORD end = transfer.end ? gpibStatusBits::end : 0;
    // A transfer that an interrupt cut short, whatever the backend made of it.
    if (transfer.outcome != gpib::Outcome::done && win16::interruptPending())
        return finish(statusBlock, gpibStatusBits::error | end, gpibErrors::aborted, transfer.count);
    switch (transfer.outcome) {
    case gpib::Outcome::done: return finish(statusBlock, gpibStatusBits::complete | end, 0, transfer.count);
    case gpib::Outcome::timeout:
        return finish(statusBlock, gpibStatusBits::error | gpibStatusBits::timeout | end, gpibErrors::timedOut,
                      transfer.count);
    case gpib::Outcome::noListener:
        return finish(statusBlock, gpibStatusBits::error, gpibErrors::noListener, transfer.count);
    case gpib::Outcome::notAddressed:
        return finish(statusBlock, gpibStatusBits::error, gpibErrors::notAddressed, transfer.count);
    case gpib::Outcome::failed: break;
    }
    return finish(statusBlock, gpibStatusBits::error, gpibErrors::backendFailed, transfer.count);
}

gpib::Backend* boardOf(INT16 descriptor) { return gpib::board(descriptor); }

// While an interrupt is pending every operation fails at once, so that the caller
// unwinds by its own error paths.
bool interrupted(void* statusBlock) {
    if (!win16::interruptPending()) [[likely]]
        return false;
    fail(statusBlock, gpibErrors::aborted);
    return true;
}

INT16 BOARDCALL(WORD functionCode, void* statusBlock, INT16 descriptor) {
    if (interrupted(statusBlock)) return INT16(gpibStatusBits::error);
    gpib::Backend* board = boardOf(descriptor);
    if (!board) return fail(statusBlock, gpibErrors::noBoard);
    switch (functionCode) {
    case gpibCodes::interfaceClear: return outcomeResult(statusBlock, board->interfaceClear());
    case gpibCodes::boardGoToLocal: return outcomeResult(statusBlock, board->goToLocal());
    }
    return fail(statusBlock, gpibErrors::badArgument);
}

INT16 BOARDSETTING(WORD functionCode, void* statusBlock, INT16 descriptor, WORD value) {
    if (interrupted(statusBlock)) return INT16(gpibStatusBits::error);
    gpib::Backend* board = boardOf(descriptor);
    if (!board) return fail(statusBlock, gpibErrors::noBoard);
    BoardUse& use = uses[descriptor];
    WORD previous = 0;
    switch (functionCode) {
    case gpibCodes::setPrimaryAddress:
        if (value > 30) break;
        if (board->setOwnAddress(value, previous) != gpib::Outcome::done)
            return fail(statusBlock, gpibErrors::backendFailed);
        return complete(statusBlock, previous);
    case gpibCodes::setTimeout:
        if (value > gpibTimeouts::largestCode) break;
        previous = use.timeoutCode;
        use.timeoutCode = value;
        return complete(statusBlock, previous);
    case gpibCodes::setEndOnWrite:
        previous = use.endOnWrite;
        use.endOnWrite = value != 0;
        return complete(statusBlock, previous);
    case gpibCodes::setControllerMode: return outcomeResult(statusBlock, board->setSystemController(value != 0));
    case gpibCodes::setRemoteEnable: return outcomeResult(statusBlock, board->setRemoteEnable(value != 0));
    }
    return fail(statusBlock, gpibErrors::badArgument);
}

// BOARDTRANSFER once the board is looked up.
INT16 transferOn(gpib::Backend* board, WORD functionCode, void* statusBlock, INT16 descriptor, void* buffer,
                 DWORD count) {
    if (!board) return fail(statusBlock, gpibErrors::noBoard);
    // A null buffer is accepted with a count of 0, so backends must not touch the buffer for an
    // empty transfer.
    if (!buffer && count > 0) return fail(statusBlock, gpibErrors::badArgument);
    const BoardUse& use = uses[descriptor];
    DWORD timeout = gpibTimeouts::microseconds[use.timeoutCode];
    auto* bytes = static_cast<BYTE*>(buffer);
    switch (functionCode) {
    // Command bytes are sent without the user's timeout or END setting; those apply to data.
    case gpibCodes::sendCommandBytes: return transferResult(statusBlock, board->sendCommands(bytes, count));
    case gpibCodes::readBytes: return transferResult(statusBlock, board->read(bytes, count, timeout));
    case gpibCodes::writeBytes: return transferResult(statusBlock, board->write(bytes, count, use.endOnWrite, timeout));
    }
    return fail(statusBlock, gpibErrors::badArgument);
}

// Out of line, so that the transfers after the first keep none of their arguments
// across the setting up of the boards.
[[gnu::noinline]] INT16 transferOnFirstUse(WORD functionCode, void* statusBlock, INT16 descriptor, void* buffer,
                                           DWORD count) {
    return transferOn(gpib::boardOnFirstUse(descriptor), functionCode, statusBlock, descriptor, buffer, count);
}

INT16 BOARDTRANSFER(WORD functionCode, void* statusBlock, INT16 descriptor, void* buffer, DWORD count) {
    if (interrupted(statusBlock)) [[unlikely]]
        return INT16(gpibStatusBits::error);
    if (!gpib::boardsInstalled) [[unlikely]]
        return transferOnFirstUse(functionCode, statusBlock, descriptor, buffer, count);
    return transferOn(gpib::board(descriptor), functionCode, statusBlock, descriptor, buffer, count);
}

// "GPIB0".."GPIB3" in any letter case; the descriptor is the board index.
INT16 FINDBOARD(void* statusBlock, LPCSTR boardName) {
    if (interrupted(statusBlock)) return -1;
    for (INT16 index = 0; boardName && index < gpib::boardCount; ++index) {
        if (strcasecmp(boardName, ("GPIB" + std::to_string(index)).c_str()) != 0) continue;
        gpib::Backend* board = gpib::board(index);
        if (!board) break;
        if (board->open() != gpib::Outcome::done) {
            fail(statusBlock, gpibErrors::backendFailed);
            return -1;
        }
        complete(statusBlock);
        return index;
    }
    fail(statusBlock, gpibErrors::noBoard);
    return -1;
}

INT16 CANUNLOAD() { return 0; }

// The Entry type in a row yields both the argument byte count and the native wrapper, so a changed
// signature has to be changed in gpibEntries as well.
const ExportEntry exportTable[] = {
    {gpibEntries::ordinal2, "BOARDCALL", win16ArgumentBytes<gpibEntries::Entry2>,
     nativeProc<gpibEntries::Entry2>(BOARDCALL)},
    {gpibEntries::ordinal3, "BOARDSETTING", win16ArgumentBytes<gpibEntries::Entry3>,
     nativeProc<gpibEntries::Entry3>(BOARDSETTING)},
    {gpibEntries::ordinal4, "BOARDTRANSFER", win16ArgumentBytes<gpibEntries::Entry4>,
     nativeProc<gpibEntries::Entry4>(BOARDTRANSFER)},
    {gpibEntries::ordinal5, "FINDBOARD", win16ArgumentBytes<gpibEntries::Entry5>,
     nativeProc<gpibEntries::Entry5>(FINDBOARD)},
    {gpibEntries::ordinal58, "CANUNLOAD", win16ArgumentBytes<gpibEntries::Entry58>,
     nativeProc<gpibEntries::Entry58>(CANUNLOAD)},
};

}  // namespace

// startAfresh is the module's start routine. The number of entries is taken from the table, so a
// new row needs no change here.
WIN16_MODULE_DEFINITION = {
    "GPIB", "GPIB driver library", 0, startAfresh, nullptr, exportTable, WORD(std::size(exportTable)), nullptr, 0,
    nullptr};
