/*
 * Finds the scope that an instrument record names and carries text, blocks and clears to it.
 * connectInstrument initialises the board and asks for the identity at the recorded address; if no
 * scope answers there, the user may retry, search the board or cancel, and an address found by
 * searching is written back to the record. The transfers build the address word from the record at
 * each call, so they follow that change at once. The connection keeps its addresses and dialog
 * caption in static variables, so only one can be in progress at a time.
 */
#include "driver/bus/instrument.h"

#include <cstdio>
#include <cstring>

#include "driver/bus/bus_library.h"
#include "driver/bus/gpib_binding.h"
#include "driver/core/control_ids.h"
#include "driver/core/error_box.h"
#include "driver/core/exports.h"
#include "driver/core/messages.h"
#include "driver/core/profile.h"
#include "records/records.h"
#include "win16/dialogs.h"

namespace {

constexpr BYTE busGpib = 1;
constexpr BYTE busText = 4;

WORD expectedAddress = 0;
// Wider than an address word, so that -1 can equal none of them: a WORD of 0xFFFF compares as
// 65535.
LONG foundAddress = -1;
char notFoundText[43];

BYTE busType(const void* record) { return instrumentRecord::busType.get(record); }
// Both types pass for set-up and text transfers, but identifyInstrument and instrumentGoToLocal
// accept busGpib alone.
bool textBus(const void* record) { return busType(record) == busGpib || busType(record) == busText; }
INT16 boardCodeOf(const void* record) { return instrumentRecord::boardCode.get(record); }

INT16 primaryOf(const void* record) { return instrumentRecord::primaryAddress.get(record); }
INT16 secondaryOf(const void* record) { return instrumentRecord::secondaryAddress.get(record); }

// Board and secondary address make an address word only within their ranges: any
// other value would reach another board or another device.
bool boardAndSecondaryValid(const void* record) {
    const INT16 board = boardCodeOf(record);
    const INT16 secondary = secondaryOf(record);
    // Board code -5, for example, would give index 4, and 4 * 64 = 256 would spill into the
    // secondary byte.
    return board >= -4 && board <= -1 && (secondary == -1 || (secondary >= 0 && secondary <= 30));
}

// The whole record names one device: a primary address of 0..30 that is not the
// board's own (known once the board is initialised).
bool recordValid(const void* record) {
    // Before initialisation the board's address reads as 0, so primary address 0 is refused until
    // then.
    const INT16 primary = primaryOf(record);
    return boardAndSecondaryValid(record) && primary >= 0 && primary <= 30 &&
           WORD(primary) != boardAddressOf(boardCodeOf(record));
}

// Names what the record holds, in range or not; the text is cut to its buffer.
void buildNotFoundCaption(const void* record) {
    int length = std::snprintf(notFoundText, sizeof notFoundText, "No %s on GPIB%d address %d", modelProfile.modelLabel,
                               -1 - int(boardCodeOf(record)), int(primaryOf(record)));
    // snprintf returns the length the whole text would have had, so a cut caption fails this test
    // and nothing is written past the buffer.
    if (secondaryOf(record) != -1 && length >= 0 && size_t(length) < sizeof notFoundText)
        std::snprintf(notFoundText + length, sizeof notFoundText - size_t(length), " Secondary %d",
                      int(secondaryOf(record)));
}

// Searches the record's own board, keeping its secondary address, until a scope
// answers or the user cancels; what connect then reports is where the driver talks.
bool searchBus(HINSTANCE instance, HWND owner, void* record) {
    // Each retry starts again at primary address 0. The word found stays in foundAddress, where
    // connectInstrument picks it up.
    for (;;) {
        foundAddress = identifyInstrument(record, "ID?", modelProfile.identPrefix, 0);
        if (foundAddress >= 0) return true;
        if (errorBox(instance, owner, messages::nothingFound, nullptr, MB_RETRYCANCEL | MB_ICONQUESTION) != IDRETRY)
            return false;
    }
}

}  // namespace

namespace {

// Board code -2, primary 5 and secondary 1 give 64 + 5 + 97 * 256 = 24901, or 0x6145. The primary
// address is a parameter so that a search can start at 0 whatever the record holds.
WORD addressWord(const void* record, INT16 primary) {
    int boardIndex = -1 - boardCodeOf(record);
    WORD word = WORD(boardIndex * 64 + primary);
    INT16 secondary = secondaryOf(record);
    if (secondary != -1) word = WORD(word + (secondary + 96) * 256);
    return word;
}

}  // namespace

WORD makeAddressWord(const void* record) { return addressWord(record, primaryOf(record)); }

const char* notFoundCaption() { return notFoundText; }

// Gives the address word of the device whose reply contains the expected text, or -1. A record of
// another bus type or out of range gets -1 without any bus traffic.
LONG identifyInstrument(const void* record, const char* query, const char* expected, BOOL singleAddress) {
    HCURSOR previous = SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT)));
    LONG result = -1;
    // A search replaces the primary address: only the board and secondary must hold.
    const bool addressable = singleAddress == 1 ? recordValid(record) : boardAndSecondaryValid(record);
    if (busType(record) == busGpib && addressable) {
        WORD start = addressWord(record, singleAddress == 1 ? primaryOf(record) : 0);
        result = findListener(query, expected, start, singleAddress);
    }
    SetCursor(previous);
    return result;
}

// Success means only that the bus type fits. A board that was not found shows up later, when
// identification fails.
INT16 initInstrumentBus(const void* record) {
    if (!textBus(record)) return -1;
    initBoard(boardCodeOf(record));
    return 0;
}

// Returns 1 with the record naming the scope that answered, or 0 with the record unchanged. Retry
// asks again without initialising the board a second time.
INT16 connectInstrument(HINSTANCE instance, HWND owner, void* record) {
    expectedAddress = makeAddressWord(record);
    if (initInstrumentBus(record) < 0) return 0;
    for (;;) {
        foundAddress = identifyInstrument(record, "ID?", modelProfile.identPrefix, 1);
        if (foundAddress == expectedAddress) break;
        // The caption must be ready before the dialog opens, as its procedure reads it at
        // WM_INITDIALOG.
        buildNotFoundCaption(record);
        INT16 choice = DialogBox(instance, MAKEINTRESOURCE(dialogIds::noScope), owner, NOSCOPEDLGPROC);
        if (choice == IDRETRY) continue;
        // Anything but Retry and Search, a dialog that could not open included, cancels.
        if (choice != INT16(modelProfile.searchId) || !searchBus(instance, owner, record)) return 0;
        break;
    }
    expectedAddress = WORD(foundAddress);
    // Only the low six bits are stored; the search kept the record's board and secondary address,
    // so those still hold.
    instrumentRecord::primaryAddress.set(record, INT16(foundAddress & 0x3F));
    return 1;
}

LONG instrumentWrite(const void* record, const char* text) {
    if (!textBus(record)) return -1;
    return deviceWrite(makeAddressWord(record), text, DWORD(std::strlen(text)));
}

// -1 means the wrong bus type only; a failed transfer gives 0, as deviceReadText does. The buffer
// needs count + 1 bytes, and the last argument is ignored.
LONG instrumentRead(const void* record, char* buffer, DWORD count, WORD) {
    if (!textBus(record)) return -1;
    return deviceReadText(buffer, count, makeAddressWord(record));
}

// Sends one message in pieces: phase 0 addresses the scope and starts, a positive phase continues,
// a negative one ends. Even a short block needs a phase 0 call and then a negative one, because no
// phase does both. Other traffic on the board must not come between, since it would unaddress the
// scope.
INT16 instrumentWriteBlock(const void* record, const void* bytes, DWORD count, INT16 phase) {
    WORD addressWord = makeAddressWord(record);
    INT16 descriptor = descriptorOf(boardCodeOf(record));
    if (phase == 0) {
        if (addressListener(addressWord) == -1) return 0;
        // END after this piece would tell the scope that the message is complete.
        setEndOnWrite(descriptor, 0);
    } else if (phase < 0) {
        // Switched back on before the last piece, so that its final byte carries END.
        setEndOnWrite(descriptor, 1);
    }
    // A short write counts as a failure too. END is restored for later writes, and the caller has
    // to begin again at phase 0.
    if (boardWrite(boardCodeOf(record), bytes, count) != LONG(count)) {
        setEndOnWrite(descriptor, 1);
        unaddressAll();
        return 0;
    }
    if (phase < 0) unaddressAll();
    return 1;
}

void instrumentGoToLocal(const void* record) {
    if (busType(record) == busGpib) deviceGoToLocal(makeAddressWord(record));
}

void instrumentClear(const void* record) {
    constexpr BYTE selectedDeviceClear = 4;
    // A selected device clear acts only on devices addressed to listen. Addressing also makes the
    // record's board the current one, to which the command then goes.
    if (addressListener(makeAddressWord(record)) == -1) return;
    sendCommand(currentBoardCode(), &selectedDeviceClear, 1);
    unaddressAll();
}

BOOL NOSCOPEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetWindowText(dialog, notFoundText);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    // The button's id becomes DialogBox's result, from which connectInstrument chooses between
    // retry, search and cancel. Other commands leave the dialog open.
    if (wParam == IDCANCEL || wParam == IDRETRY || wParam == modelProfile.searchId) EndDialog(dialog, INT16(wParam));
    return TRUE;
}
