// The dialog manager: DialogBox builds the dialog and its controls from the
// template, sends WM_INITDIALOG, hands the dialog to the user in charge (ui.h) and
// cancels whatever that user leaves open; the dialog item calls work on its controls.
#include <algorithm>
#include <memory>
#include <string_view>

#include "win16/dialog_state.h"
#include "win16/misuse.h"
#include "win16/ui.h"

using namespace win16;
using namespace win16::dialog;

namespace {

// While set, DialogBox returns -1 at once, before it looks at its arguments, records misuse or
// creates a window.
bool dialogBoxFails = false;

// `name` in capitals. The class names are plain ASCII, so a letter is folded without
// a locale call, and the lengths tell most items of another class apart first.
bool sameClass(const std::string& className, std::string_view name) {
    if (className.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char letter = className[i];
        if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
        if (letter != name[i]) return false;
    }
    return true;
}

// The control type for a template item, or false for a class the manager does not know.
bool controlType(const DialogItemTemplate& item, ControlType& type) {
    if (sameClass(item.className, "BUTTON")) {
        switch (item.style & BS_TYPEMASK) {
            case BS_DEFPUSHBUTTON: type = ControlType::defPushButton; break;
            case BS_CHECKBOX: type = ControlType::checkBox; break;
            case BS_AUTOCHECKBOX: type = ControlType::autoCheckBox; break;
            case BS_RADIOBUTTON: type = ControlType::radioButton; break;
            case BS_AUTORADIOBUTTON: type = ControlType::autoRadioButton; break;
            case BS_GROUPBOX: type = ControlType::groupBox; break;
            // Any button type not listed above is treated as a plain push button, so it holds no
            // check state.
            default: type = ControlType::pushButton; break;
        }
        return true;
    }
    if (sameClass(item.className, "EDIT")) {
        type = ControlType::edit;
        return true;
    }
    if (sameClass(item.className, "STATIC")) {
        type = ControlType::staticText;
        return true;
    }
    // `type` is left unset here, so the caller must test the result before it reads it.
    return false;
}

// The first control that Tab reaches: visible, enabled, with WS_TABSTOP.
HWND firstTabStop(DialogState& state) {
    // Goes through the controls in template order and looks only at each control's own flags. That
    // matters during WM_INITDIALOG, when the dialog window itself is still hidden. 0 means there
    // is no tab stop.
    for (HWND handle : state.controls) {
        Window* window = find(handle);
        if (window && window->visible && window->enabled && (window->style & WS_TABSTOP)) return handle;
    }
    return 0;
}

// Removes the dialog's windows and its registration however DialogBox is left.
struct DialogCleanup {
    DialogState& state;
    ~DialogCleanup() {
        destroy(state.window);
        unregisterDialog(state);
    }
};

// The dialog of a dialog window, or nullptr after recording the misuse.
DialogState* requireDialog(HWND dialog, const char* call) {
    Window* window = require(dialog, call);
    if (!window) return nullptr;
    DialogState* state = stateOf(*window);
    // A control also leads to the state of its dialog, so finding a state is not enough: the
    // handle must be the dialog window itself.
    if (window->kind != WindowKind::dialog || !state) {
        recordMisuse(std::string(call) + ": " + describeHandle(dialog) + " is not a dialog");
        return nullptr;
    }
    return state;
}

// Control `id` of the dialog, or nullptr after recording the misuse.
Window* requireItem(HWND dialog, INT16 id, const char* call) {
    DialogState* state = requireDialog(dialog, call);
    if (!state) return nullptr;
    // Ids are signed in the calls and unsigned in the window table, so -1 is looked up as 0xFFFF.
    Window* item = control(*state, WORD(id));
    if (!item) recordMisuse(std::string(call) + ": dialog " + hex(dialog) + " has no control " + std::to_string(id));
    return item;
}

}  // namespace

INT16 DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure) {
    if (dialogBoxFails) return -1;
    if (!IS_INTRESOURCE(templateName)) {
        recordMisuse("DialogBox: templates are found by number only (MAKEINTRESOURCE)");
        return -1;
    }
    WORD templateId = WORD(reinterpret_cast<uintptr_t>(templateName));
    std::shared_ptr<const DialogTemplate> copy = dialogTemplateCopy(instance, templateId);
    if (!copy) return -1;
    const DialogTemplate* found = copy.get();
    // An unknown owner is only recorded; the dialog still runs.
    if (owner != 0 && !find(owner)) recordMisuse("DialogBox: owner is no " + describeHandle(owner));

    // All classes are resolved before the first window is created, so an unknown class can return
    // without anything to undo. types[i] belongs to items[i].
    std::vector<ControlType> types;
    types.reserve(found->items.size());
    for (const DialogItemTemplate& item : found->items) {
        ControlType type;
        if (!controlType(item, type)) {
            recordMisuse("DialogBox: template " + std::to_string(templateId) + " control " +
                         std::to_string(item.id) + " has the unknown class \"" + item.className + "\"");
            return -1;
        }
        types.push_back(type);
    }

    auto state = std::make_unique<DialogState>();
    state->owner = owner;
    // `found` stays valid after the move, because the state now holds the same template object.
    state->dialogTemplate = std::move(copy);
    state->procedure = procedure;

    Window* dialogWindow = create();
    if (!dialogWindow) {
        recordMisuse("DialogBox: the window table is full");
        return -1;
    }
    dialogWindow->kind = WindowKind::dialog;
    dialogWindow->dialog = dialogWindow->handle;
    dialogWindow->text = found->caption;
    dialogWindow->style = found->style;
    dialogWindow->visible = false;  // shown once WM_INITDIALOG is done
    dialogWindow->enabled = !(found->style & WS_DISABLED);
    state->window = dialogWindow->handle;
    // Registered before WM_INITDIALOG is sent, since the procedure may already use the item calls
    // then, and these look up the dialog's state.
    registerDialog(*state);
    // Declared after `state`, so it is destroyed first, while the state it refers to still exists.
    // From here on every return, including the one for a full table halfway through the controls,
    // removes the windows.
    DialogCleanup cleanup{*state};

    state->controls.reserve(found->items.size());
    state->byId.reserve(found->items.size());
    for (std::size_t i = 0; i < found->items.size(); ++i) {
        const DialogItemTemplate& item = found->items[i];
        Window* control = create();
        if (!control) {
            recordMisuse("DialogBox: the window table is full");
            return -1;
        }
        control->kind = WindowKind::control;
        control->dialog = state->window;
        control->type = types[i];
        control->id = item.id;
        control->text = item.text;
        control->style = item.style;
        control->visible = (item.style & WS_VISIBLE) != 0;
        control->enabled = (item.style & WS_DISABLED) == 0;
        addControl(*state, control->handle, item.id);
    }

    // The procedure gets the first tab stop as wParam. A nonzero return asks for the focus to be
    // set here; with FALSE the focus is left as the procedure set it.
    BOOL setFocusForMe = send(*state, WM_INITDIALOG, firstTabStop(*state), 0);
    // A dialog that ended during WM_INITDIALOG is never shown or handed to the user. The result is
    // the one given to EndDialog, or the initial 0 if the window was only destroyed.
    if (state->ended || state->destroyed) return state->result;
    if (setFocusForMe) {
        // WM_INITDIALOG may have changed the tab order, so the first stop is found again;
        // an edit gets its whole text selected, as tabbing into it does.
        if (HWND first = firstTabStop(*state)) {
            if (Window* window = find(first); window && isEdit(*window)) {
                window->selectionStart = 0;
                // Selection bounds are 16 bits, so for a longer text the end is cut to 65535.
                window->selectionEnd = WORD(std::min<std::size_t>(window->text.size(), 0xFFFF));
            }
            moveFocus(first);
        }
    }
    // Moving the focus can call the procedure, which may end the dialog or destroy its window.
    // Hence the second check, and the fresh lookup of the window below.
    if (state->ended || state->destroyed) return state->result;
    if (Window* self = find(state->window)) self->visible = true;

    {
        DialogSession session(*state);
        try {
            // All the user's actions happen inside this call; there is no message loop here. When
            // it returns, the dialog has ended or was left open.
            currentUi()->runDialog(session);
        } catch (...) {
            // Nothing from the user's side passes into the driver; what is left open is cancelled.
        }
    }
    // The cancel goes through the dialog procedure, so the driver's own Cancel handling runs and
    // may choose the result with EndDialog.
    if (!state->ended && !state->destroyed) command(*state, WORD(IDCANCEL));
    // Reached when the procedure did not end the dialog on IDCANCEL, or when its window was
    // destroyed without EndDialog. Forcing the end ensures that DialogBox returns.
    if (!state->ended) {
        state->ended = true;
        state->result = -1;
    }
    return state->result;
}

void EndDialog(HWND dialog, INT16 result) {
    DialogState* state = requireDialog(dialog, "EndDialog");
    if (!state) return;
    // Only marks the dialog. The windows stay until DialogBox returns, so the procedure can still
    // read its controls after this call; a later call replaces the result.
    state->ended = true;
    state->result = result;
}

HWND GetDlgItem(HWND dialog, INT16 id) {
    Window* window = require(dialog, "GetDlgItem");
    if (!window) return 0;
    DialogState* state = stateOf(*window);
    // Unlike the calls that go through requireItem, a handle that is not a dialog or an id without
    // a control gives 0 and records nothing.
    if (window->kind != WindowKind::dialog || !state) return 0;
    Window* item = control(*state, WORD(id));
    return item ? item->handle : 0;
}

INT16 GetDlgCtrlID(HWND control) {
    Window* window = require(control, "GetDlgCtrlID");
    if (!window || window->kind != WindowKind::control) return 0;
    return INT16(window->id);
}

void SetDlgItemText(HWND dialog, INT16 id, LPCSTR text) {
    Window* item = requireItem(dialog, id, "SetDlgItemText");
    if (!item) return;
    // An edit sends EN_CHANGE from here, and the procedure may then destroy windows, so `item`
    // must not be used afterwards.
    setText(item->handle, text ? text : "", false);
}

INT16 GetDlgItemText(HWND dialog, INT16 id, LPSTR buffer, INT16 bufferMax) {
    Window* item = requireItem(dialog, id, "GetDlgItemText");
    if (!item) {
        // Leaves an empty string, so that a caller who ignores the result does not read old buffer
        // contents.
        if (buffer && bufferMax > 0) buffer[0] = '\0';
        return 0;
    }
    return GetWindowText(item->handle, buffer, bufferMax);
}

void CheckDlgButton(HWND dialog, INT16 id, UINT check) {
    Window* item = requireItem(dialog, id, "CheckDlgButton");
    // Stores the value as given and leaves the other radio buttons alone; CheckRadioButton is the
    // call that clears them.
    if (item && isCheckable(*item)) item->check = check;
}

void CheckRadioButton(HWND dialog, INT16 firstId, INT16 lastId, INT16 checkId) {
    DialogState* state = requireDialog(dialog, "CheckRadioButton");
    if (!state) return;
    if (firstId > lastId) std::swap(firstId, lastId);
    // With ids 10 to 12 and checkId 11, control 11 gets 1 and the other two get 0; a checkId
    // outside the range clears them all. Check boxes in the range are set too. No procedure is
    // called in the loop, so the list cannot change under it.
    for (const auto& [id, handle] : controlsWithIds(*state, firstId, lastId)) {
        Window* item = find(handle);
        if (item && isCheckable(*item)) item->check = id == checkId ? 1 : 0;
    }
}

UINT IsDlgButtonChecked(HWND dialog, INT16 id) {
    Window* item = requireItem(dialog, id, "IsDlgButtonChecked");
    return item && isCheckable(*item) ? item->check : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, INT16 id, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* item = requireItem(dialog, id, "SendDlgItemMessage");
    if (!item) return 0;
    if (message == WM_SETTEXT || message == WM_GETTEXT) {
        recordMisuse("SendDlgItemMessage: WM_SETTEXT and WM_GETTEXT cannot carry a pointer in a 32-bit lParam here; "
                     "use SetDlgItemText and GetDlgItemText");
        return 0;
    }
    if (isEdit(*item)) {
        // The start is in the low word and the end in the high word: a fully selected "abc" gives
        // 0x00030000.
        if (message == EM_GETSEL) return MAKELONG(item->selectionStart, item->selectionEnd);
        if (message == EM_SETSEL) {
            // Both bounds are cut to the text length and then put in order. For "abc", 0 to 0xFFFF
            // selects 0 to 3, and 5 to 2 becomes 2 to 3.
            WORD length = WORD(std::min<std::size_t>(item->text.size(), 0xFFFF));
            WORD start = std::min(LOWORD(DWORD(lParam)), length);
            WORD end = std::min(HIWORD(DWORD(lParam)), length);
            if (start > end) std::swap(start, end);
            item->selectionStart = start;
            item->selectionEnd = end;
            return TRUE;
        }
    } else if (isButton(*item)) {
        // A button without a check state reads as 0, and setting it below is ignored without a
        // misuse record.
        if (message == BM_GETCHECK) return isCheckable(*item) ? LRESULT(item->check) : 0;
        if (message == BM_SETCHECK) {
            if (isCheckable(*item)) item->check = wParam;
            return 0;
        }
    }
    // Reached by edits and buttons with a message not handled above, and by controls of other
    // types with any message but the two text ones.
    recordMisuse("SendDlgItemMessage: message " + hex(message) + " to control " + std::to_string(id) +
                 " of dialog " + hex(dialog) + " is not supported by the substitute");
    return 0;
}

namespace win16 {

// The setting outlives the call and affects each later DialogBox until it is set back to false.
void setDialogBoxFails(bool fails) { dialogBoxFails = fails; }

}  // namespace win16
