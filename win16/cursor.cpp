// The cursor: one handle per system cursor, from 0xC000 up, and the cursor shown.
// The arrow is shown at start.
#include <iterator>
#include <utility>

#include "win16/dialog_state.h"
#include "win16/dialogs.h"
#include "win16/misuse.h"

namespace {

constexpr HCURSOR firstCursor = 0xC000;

// The system cursors by resource id; a cursor's handle is firstCursor + its index.
constexpr WORD systemCursors[] = {
    IDC_ARROW,      // 32512
    32513,          // IDC_IBEAM
    IDC_WAIT,       // 32514
    32515,          // IDC_CROSS
    32516,          // IDC_UPARROW
    32640,          // IDC_SIZE
    32641,          // IDC_ICON
    32642,          // IDC_SIZENWSE
    32643,          // IDC_SIZENESW
    32644,          // IDC_SIZEWE
    32645,          // IDC_SIZENS
};
constexpr HCURSOR lastCursor = HCURSOR(firstCursor + std::size(systemCursors) - 1);

HCURSOR shown = firstCursor;  // the arrow
std::function<void(HCURSOR)> cursorListener;

}  // namespace

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR cursorName) {
    // Only the system cursors exist: modules carry no cursor resources here.
    if (instance != 0 || !IS_INTRESOURCE(cursorName)) return 0;
    WORD id = WORD(reinterpret_cast<uintptr_t>(cursorName));
    for (std::size_t i = 0; i < std::size(systemCursors); ++i)
        if (systemCursors[i] == id) return HCURSOR(firstCursor + i);
    return 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
    if (cursor != 0 && (cursor < firstCursor || cursor > lastCursor)) {
        win16::recordMisuse("SetCursor: " + win16::dialog::hex(cursor) + " is not a cursor");
        return 0;
    }
    HCURSOR previous = shown;
    shown = cursor;  // 0 hides the cursor
    if (cursorListener && cursor != previous) cursorListener(cursor);
    return previous;
}

namespace win16 {

HCURSOR currentCursor() { return shown; }

void setCursorListener(std::function<void(HCURSOR cursor)> listener) { cursorListener = std::move(listener); }

}  // namespace win16
