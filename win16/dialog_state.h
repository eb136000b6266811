// Private to the win16 library: the window table and the state of a running modal
// dialog, shared by the dialog manager (dialogs.cpp), the window calls
// (window_table.cpp) and the session a user acts through (dialog_session.cpp).
//
// Every call into a dialog procedure may create, change or destroy windows, so code
// here never keeps a Window* across such a call: it looks the handle up again.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "win16/dialogs.h"
#include "win16/resources.h"
#include "win16/types.h"

namespace win16 {

enum class WindowKind { main, dialog, control };

enum class ControlType {
    pushButton,
    defPushButton,
    checkBox,
    autoCheckBox,
    radioButton,
    autoRadioButton,
    groupBox,
    edit,
    staticText,
};

struct Window {
    HWND handle = 0;
    WindowKind kind = WindowKind::main;
    HWND dialog = 0;  // the owning dialog of a control, the dialog itself for a dialog window
    ControlType type = ControlType::staticText;  // controls only
    WORD id = 0;                                  // controls only
    std::string text;                             // caption or control text
    DWORD style = 0;
    bool enabled = true;
    bool visible = true;
    UINT check = 0;                    // buttons: 0 unchecked, 1 checked
    WORD selectionStart = 0, selectionEnd = 0;  // edits
};

// A control under its id, signed as CheckRadioButton compares ids.
struct ControlId {
    INT16 id;
    HWND handle;
};

// One modal dialog from DialogBox until its windows are destroyed.
struct DialogState {
    HWND window = 0;
    HWND owner = 0;
    std::shared_ptr<const DialogTemplate> dialogTemplate;  // a copy: the module may go while the dialog runs
    DLGPROC procedure = nullptr;
    std::vector<HWND> controls;  // template order; a destroyed control is removed
    // The same controls ordered by id, those of one id in template order: what the
    // item calls look up.
    std::vector<ControlId> byId;
    HWND focus = 0;              // a control of this dialog, the dialog window, or 0
    bool ended = false;
    INT16 result = 0;
    bool destroyed = false;  // its window was destroyed while it ran
};

namespace dialog {

// The window, or nullptr without a record (IsWindow and the like).
Window* find(HWND window);
// The window, or nullptr after recording that `call` met a window that does not exist.
Window* require(HWND window, const char* call);
// "0x4001", plus why it is not a window when it is not.
std::string describeHandle(HWND window);
std::string hex(DWORD value, int digits = 4);

// A new window with its handle and everything else as a Window starts; nullptr when
// the table is full.
Window* create();
// Removes the window (and a dialog's controls) from the table without notifications.
void destroy(HWND window);

// The state of the dialog that a dialog window or control belongs to, or nullptr.
DialogState* stateOf(const Window& window);
DialogState* stateOfDialog(HWND dialogWindow);
void registerDialog(DialogState& state);
void unregisterDialog(DialogState& state);
// The innermost running dialog, or nullptr.
DialogState* innermost();

// Adds a control at the end of the template order.
void addControl(DialogState& state, HWND control, WORD id);
// The control `id` of the dialog (first in template order), or nullptr.
Window* control(DialogState& state, WORD id);
// The controls whose ids are firstId..lastId.
std::span<const ControlId> controlsWithIds(const DialogState& state, INT16 firstId, INT16 lastId);

bool isButton(const Window& window);
bool isCheckable(const Window& window);  // check boxes and radio buttons
bool isEdit(const Window& window);

// Calls the procedure while the dialog window exists; FALSE otherwise.
BOOL send(DialogState& state, UINT message, WPARAM wParam, LPARAM lParam);
// WM_COMMAND(id, MAKELONG(control window, code)).
void notify(DialogState& state, HWND control, WORD code);
// WM_COMMAND(id, MAKELONG(the control with that id or 0, BN_CLICKED)), as a key or
// the close box sends it.
void command(DialogState& state, WORD id);

// SetFocus without the existence check; returns the previous focus.
HWND moveFocus(HWND window);
// Sets the window's text; an edit then sends EN_CHANGE, with the caret at the start
// (SetWindowText) or after the text (typing).
void setText(HWND window, const std::string& text, bool caretAtEnd);

}  // namespace dialog
}  // namespace win16
