// The window table: 16-bit window handles 0x4000..0x7FFF, the calls that work on any
// window (text, enabling, showing, focus, destroying) and the top-level window the
// host passes as owner. A handle of another kind (memory below 0x4000, modules from
// 0x8000, cursors from 0xC000) is never a window, so passing one to a window call is
// recorded as misuse.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "win16/dialog_state.h"
#include "win16/handle_ring.h"
#include "win16/misuse.h"

namespace win16::dialog {

namespace {

constexpr HWND firstWindow = 0x4000;
constexpr HWND lastWindow = 0x7FFF;

struct Table {
    // Indexed by handle - firstWindow: a handle's window is found without a search,
    // which the controls of a dialog are, one by one, at every item call.
    std::vector<std::unique_ptr<Window>> windows = std::vector<std::unique_ptr<Window>>(lastWindow - firstWindow + 1);
    std::size_t liveWindows = 0;
    // Free values, oldest freed first, so a destroyed handle does not come back soon
    // and a call on it is caught.
    win16::HandleRing<HWND, lastWindow - firstWindow + 1> freeHandles{firstWindow};
    std::vector<bool> everUsed = std::vector<bool>(lastWindow - firstWindow + 1, false);
    // Windows removed, kept for the next ones: a dialog's controls come and go at
    // every call of a driver.
    std::vector<std::unique_ptr<Window>> spare;
    std::vector<DialogState*> running;     // innermost last
    HWND looseFocus = 0;                   // focus outside any dialog (a main window)

    // Out of line, so that table() stays short enough to go inline into every look-up.
    [[gnu::noinline]] Table() {}
};

Table& table() {
    static Table instance;
    return instance;
}

// Whether there was a window to remove.
bool erase(Table& t, HWND handle) {
    if (handle < firstWindow || handle > lastWindow || !t.windows[handle - firstWindow]) return false;
    t.spare.push_back(std::move(t.windows[handle - firstWindow]));
    --t.liveWindows;
    return true;
}

}  // namespace

std::string hex(DWORD value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*" PRIX32, digits, value);
    return text;
}

std::string describeHandle(HWND window) {
    std::string text = "window " + hex(window);
    if (window == 0) return text + " (null)";
    if (window < firstWindow || window > lastWindow) return text + " (not a window handle)";
    if (find(window)) return text;
    if (table().everUsed[window - firstWindow]) return text + " (destroyed)";
    return text + " (never created)";
}

Window* find(HWND window) {
    if (window < firstWindow || window > lastWindow) return nullptr;
    return table().windows[window - firstWindow].get();
}

Window* require(HWND window, const char* call) {
    if (Window* found = find(window)) return found;
    recordMisuse(std::string(call) + ": no " + describeHandle(window));
    return nullptr;
}

Window* create() {
    Table& t = table();
    if (t.freeHandles.empty()) return nullptr;
    HWND handle = t.freeHandles.take();
    t.everUsed[handle - firstWindow] = true;
    std::unique_ptr<Window>& slot = t.windows[handle - firstWindow];
    if (t.spare.empty()) {
        slot = std::make_unique<Window>();
    } else {
        slot = std::move(t.spare.back());
        t.spare.pop_back();
        std::destroy_at(slot.get());
        std::construct_at(slot.get());
    }
    slot->handle = handle;
    ++t.liveWindows;
    return slot.get();
}

void destroy(HWND handle) {
    Table& t = table();
    Window* found = find(handle);
    if (!found) return;
    const WindowKind kind = found->kind;
    const HWND dialog = found->dialog;
    if (kind == WindowKind::dialog) {
        if (DialogState* state = stateOfDialog(handle)) {
            for (HWND control : state->controls) {
                if (erase(t, control)) t.freeHandles.give(control);
            }
            state->controls.clear();
            state->byId.clear();
            state->focus = 0;
        }
    } else if (kind == WindowKind::control) {
        if (DialogState* state = stateOfDialog(dialog)) {
            auto& controls = state->controls;
            controls.erase(std::remove(controls.begin(), controls.end(), handle), controls.end());
            std::erase_if(state->byId, [handle](const ControlId& entry) { return entry.handle == handle; });
            if (state->focus == handle) state->focus = 0;
        }
    }
    if (t.looseFocus == handle) t.looseFocus = 0;
    erase(t, handle);
    t.freeHandles.give(handle);
}

// Few dialogs run at once: the innermost first.
DialogState* stateOfDialog(HWND dialogWindow) {
    auto& running = table().running;
    for (auto it = running.rbegin(); it != running.rend(); ++it)
        if ((*it)->window == dialogWindow) return *it;
    return nullptr;
}

DialogState* stateOf(const Window& window) {
    if (window.kind == WindowKind::main) return nullptr;
    return stateOfDialog(window.dialog);
}

void registerDialog(DialogState& state) { table().running.push_back(&state); }

void unregisterDialog(DialogState& state) {
    auto& running = table().running;
    running.erase(std::remove(running.begin(), running.end(), &state), running.end());
}

DialogState* innermost() {
    auto& running = table().running;
    return running.empty() ? nullptr : running.back();
}

namespace {

bool idBefore(const ControlId& entry, INT16 id) { return entry.id < id; }
bool idAfter(INT16 id, const ControlId& entry) { return id < entry.id; }

}  // namespace

void addControl(DialogState& state, HWND control, WORD id) {
    state.controls.push_back(control);
    auto& byId = state.byId;
    // Templates mostly number their controls upwards.
    if (byId.empty() || byId.back().id <= INT16(id))
        byId.push_back({INT16(id), control});
    else
        byId.insert(std::upper_bound(byId.begin(), byId.end(), INT16(id), idAfter), {INT16(id), control});
}

Window* control(DialogState& state, WORD id) {
    auto& byId = state.byId;
    auto it = std::lower_bound(byId.begin(), byId.end(), INT16(id), idBefore);
    return it != byId.end() && it->id == INT16(id) ? find(it->handle) : nullptr;
}

std::span<const ControlId> controlsWithIds(const DialogState& state, INT16 firstId, INT16 lastId) {
    auto& byId = state.byId;
    auto first = std::lower_bound(byId.begin(), byId.end(), firstId, idBefore);
    return {first, std::upper_bound(first, byId.end(), lastId, idAfter)};
}

bool isButton(const Window& window) {
    if (window.kind != WindowKind::control) return false;
    switch (window.type) {
        case ControlType::pushButton:
        case ControlType::defPushButton:
        case ControlType::checkBox:
        case ControlType::autoCheckBox:
        case ControlType::radioButton:
        case ControlType::autoRadioButton:
        case ControlType::groupBox:
            return true;
        default:
            return false;
    }
}

bool isCheckable(const Window& window) {
    if (window.kind != WindowKind::control) return false;
    switch (window.type) {
        case ControlType::checkBox:
        case ControlType::autoCheckBox:
        case ControlType::radioButton:
        case ControlType::autoRadioButton:
            return true;
        default:
            return false;
    }
}

bool isEdit(const Window& window) { return window.kind == WindowKind::control && window.type == ControlType::edit; }

BOOL send(DialogState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    if (state.destroyed || !find(state.window) || !state.procedure) return FALSE;
    return state.procedure(state.window, message, wParam, lParam);
}

void notify(DialogState& state, HWND controlWindow, WORD code) {
    Window* window = find(controlWindow);
    if (!window) return;
    WORD id = window->id;
    send(state, WM_COMMAND, id, MAKELONG(controlWindow, code));
}

void command(DialogState& state, WORD id) {
    Window* window = control(state, id);
    HWND handle = window ? window->handle : 0;
    send(state, WM_COMMAND, id, MAKELONG(handle, BN_CLICKED));
}

namespace {

// The focus of one dialog moves to `target` (a control, the dialog window or 0);
// the edit that loses it hears EN_KILLFOCUS, then the edit that gains it EN_SETFOCUS,
// unless the procedure moved the focus elsewhere meanwhile.
void changeDialogFocus(DialogState& state, HWND target) {
    HWND old = state.focus;
    if (old == target) return;
    state.focus = target;
    if (Window* lost = find(old); lost && isEdit(*lost)) notify(state, old, EN_KILLFOCUS);
    if (state.focus != target) return;
    if (Window* gained = find(target); gained && isEdit(*gained)) notify(state, target, EN_SETFOCUS);
}

}  // namespace

HWND moveFocus(HWND target) {
    HWND previous = GetFocus();
    if (target == 0) {
        if (DialogState* state = innermost(); state && !state->destroyed) changeDialogFocus(*state, 0);
        else table().looseFocus = 0;
        return previous;
    }
    Window* window = find(target);
    if (!window) return previous;
    if (window->kind == WindowKind::main) {
        table().looseFocus = target;
    } else if (DialogState* state = stateOf(*window)) {
        changeDialogFocus(*state, target);
    }
    return previous;
}

void setText(HWND handle, const std::string& text, bool caretAtEnd) {
    Window* window = find(handle);
    if (!window) return;
    window->text = text;
    if (!isEdit(*window)) return;
    WORD caret = caretAtEnd ? WORD(std::min<std::size_t>(text.size(), 0xFFFF)) : 0;
    window->selectionStart = window->selectionEnd = caret;
    if (DialogState* state = stateOf(*window)) notify(*state, handle, EN_CHANGE);
}

}  // namespace win16::dialog

using namespace win16;
using namespace win16::dialog;

namespace {

INT16 copyText(const std::string& text, LPSTR buffer, INT16 bufferMax) {
    if (!buffer || bufferMax <= 0) return 0;
    std::size_t count = std::min(text.size(), std::size_t(bufferMax - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return INT16(count);
}

}  // namespace

void SetWindowText(HWND window, LPCSTR text) {
    if (!require(window, "SetWindowText")) return;
    setText(window, text ? text : "", false);
}

INT16 GetWindowText(HWND window, LPSTR buffer, INT16 bufferMax) {
    Window* found = require(window, "GetWindowText");
    if (!found) {
        if (buffer && bufferMax > 0) buffer[0] = '\0';
        return 0;
    }
    return copyText(found->text, buffer, bufferMax);
}

BOOL EnableWindow(HWND window, BOOL enable) {
    Window* found = require(window, "EnableWindow");
    if (!found) return FALSE;
    BOOL wasDisabled = found->enabled ? FALSE : TRUE;
    found->enabled = enable != FALSE;
    return wasDisabled;
}

BOOL ShowWindow(HWND window, INT16 command) {
    Window* found = require(window, "ShowWindow");
    if (!found) return FALSE;
    BOOL wasVisible = found->visible ? TRUE : FALSE;
    found->visible = command != SW_HIDE;
    return wasVisible;
}

BOOL IsWindow(HWND window) { return find(window) ? TRUE : FALSE; }

BOOL IsWindowEnabled(HWND window) {
    Window* found = require(window, "IsWindowEnabled");
    return found && found->enabled ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    Window* found = require(window, "IsWindowVisible");
    return found && found->visible ? TRUE : FALSE;
}

HWND SetFocus(HWND window) {
    if (window != 0 && !require(window, "SetFocus")) return 0;
    return moveFocus(window);
}

HWND GetFocus() {
    if (DialogState* state = innermost()) {
        if (state->destroyed) return 0;
        return find(state->focus) ? state->focus : 0;
    }
    HWND loose = table().looseFocus;
    return find(loose) ? loose : 0;
}

BOOL DestroyWindow(HWND window) {
    Window* found = require(window, "DestroyWindow");
    if (!found) return FALSE;
    if (found->kind == WindowKind::dialog) {
        if (DialogState* state = stateOfDialog(window)) {
            // Destroying a running modal dialog ends it; EndDialog is the proper call.
            state->destroyed = true;
            if (!state->ended) {
                state->ended = true;
                state->result = -1;
            }
        }
    }
    destroy(window);
    return TRUE;
}

namespace win16 {

HWND createMainWindow(const char* title) {
    Window* window = create();
    if (!window) return 0;
    window->kind = WindowKind::main;
    window->text = title ? title : "";
    window->style = WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    return window->handle;
}

std::size_t windowCount() { return table().liveWindows; }

}  // namespace win16
