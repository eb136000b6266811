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
LONG foundAddress = -1;
char notFoundText[43];

BYTE busType(const void* record) { return instrumentRecord::busType.get(record); }
bool textBus(const void* record) { return busType(record) == busGpib || busType(record) == busText; }
INT16 boardCodeOf(const void* record) { return instrumentRecord::boardCode.get(record); }

void buildNotFoundCaption() {
    DecodedAddress where = decodeAddress(expectedAddress);
    int length = std::snprintf(notFoundText, sizeof notFoundText, "No %s on GPIB%d address %d", modelProfile.modelLabel,
                               where.boardIndex, where.primary);
    if (where.secondary != -1 && length >= 0 && size_t(length) < sizeof notFoundText)
        std::snprintf(notFoundText + length, sizeof notFoundText - size_t(length), " Secondary %d", where.secondary);
}

// Searches the record's own board, keeping its secondary address, until a scope
// answers or the user cancels; what connect then reports is where the driver talks.
bool searchBus(HINSTANCE instance, HWND owner, void* record) {
    for (;;) {
        foundAddress = identifyInstrument(record, "ID?", modelProfile.identPrefix, 0);
        if (foundAddress >= 0) return true;
        if (errorBox(instance, owner, messages::nothingFound, nullptr, MB_RETRYCANCEL | MB_ICONQUESTION) != IDRETRY)
            return false;
    }
}

}  // namespace

WORD makeAddressWord(const void* record) {
    int boardIndex = -1 - boardCodeOf(record);
    WORD word = WORD(boardIndex * 64 + instrumentRecord::primaryAddress.get(record));
    INT16 secondary = instrumentRecord::secondaryAddress.get(record);
    if (secondary != -1) word = WORD(word + (secondary + 96) * 256);
    return word;
}

DecodedAddress decodeAddress(WORD addressWord) {
    return {addressWord & 0x3F, (addressWord >> 6) & 3, addressWord < 256 ? -1 : addressWord / 256 - 96};
}

const char* notFoundCaption() { return notFoundText; }

LONG identifyInstrument(const void* record, const char* query, const char* expected, BOOL singleAddress) {
    HCURSOR previous = SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT)));
    LONG result = -1;
    if (busType(record) == busGpib) {
        WORD start = singleAddress == 1 ? makeAddressWord(record) : WORD(makeAddressWord(record) & ~0x3F);
        result = findListener(query, expected, start, singleAddress);
    }
    SetCursor(previous);
    return result;
}

INT16 initInstrumentBus(const void* record) {
    if (!textBus(record)) return -1;
    initBoard(boardCodeOf(record));
    return 0;
}

INT16 connectInstrument(HINSTANCE instance, HWND owner, void* record) {
    expectedAddress = makeAddressWord(record);
    if (initInstrumentBus(record) < 0) return 0;
    for (;;) {
        foundAddress = identifyInstrument(record, "ID?", modelProfile.identPrefix, 1);
        if (foundAddress == expectedAddress) break;
        buildNotFoundCaption();
        INT16 choice = DialogBox(instance, MAKEINTRESOURCE(dialogIds::noScope), owner, NOSCOPEDLGPROC);
        if (choice == IDRETRY) continue;
        // Anything but Retry and Search, a dialog that could not open included, cancels.
        if (choice != INT16(modelProfile.searchId) || !searchBus(instance, owner, record)) return 0;
        break;
    }
    expectedAddress = WORD(foundAddress);
    instrumentRecord::primaryAddress.set(record, INT16(foundAddress & 0x3F));
    return 1;
}

LONG instrumentWrite(const void* record, const char* text) {
    if (!textBus(record)) return -1;
    return deviceWrite(makeAddressWord(record), text, DWORD(std::strlen(text)));
}

LONG instrumentRead(const void* record, char* buffer, DWORD count, WORD) {
    if (!textBus(record)) return -1;
    return deviceReadText(buffer, count, makeAddressWord(record));
}

INT16 instrumentWriteBlock(const void* record, const void* bytes, DWORD count, INT16 phase) {
    WORD addressWord = makeAddressWord(record);
    INT16 descriptor = descriptorOf(boardCodeOf(record));
    if (phase == 0) {
        if (addressListener(addressWord) == -1) return 0;
        setEndOnWrite(descriptor, 0);
    } else if (phase < 0) {
        setEndOnWrite(descriptor, 1);
    }
    if (boardWrite(boardCodeOf(record), bytes, count) != LONG(count)) {
        setEndOnWrite(descriptor, 1);
        unaddressAll();
        return 0;
    }
    if (phase < 0) unaddressAll();
    return 1;
}

void instrumentGoToLocal(const void* record) {
    if (busType(record) == busGpib) goToLocal(INT16(makeAddressWord(record)));
}

void instrumentClear(const void* record) {
    constexpr BYTE selectedDeviceClear = 4;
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
    if (wParam == IDCANCEL || wParam == IDRETRY || wParam == modelProfile.searchId) EndDialog(dialog, INT16(wParam));
    return TRUE;
}
