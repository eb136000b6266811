// What a user does to a running dialog: the getters read the controls, the actions
// follow the platform's dialog manager (a click focuses first, automatic buttons
// check themselves, Enter and Escape send the default and cancel ids). An action is
// refused (false) on a missing, hidden or disabled control, a disabled dialog, or a
// dialog that has ended.
#include <algorithm>

#include "win16/dialog_state.h"
#include "win16/ui.h"

using namespace win16::dialog;

namespace win16 {

namespace {

// The dialog still takes input.
bool open(DialogState& state) {
    if (state.ended || state.destroyed) return false;
    Window* self = find(state.window);
    return self && self->enabled;
}

// The control the user can reach, or nullptr.
Window* reachable(DialogState& state, INT16 id) {
    if (!open(state)) return nullptr;
    Window* window = control(state, WORD(id));
    if (!window || !window->visible || !window->enabled) return nullptr;
    return window;
}

bool takesFocus(const Window& window) {
    return window.type != ControlType::staticText && window.type != ControlType::groupBox;
}

// Moves the focus to the control as a mouse click or Tab does; false when the dialog
// procedure, hearing of it, ended the dialog, took the control away or moved the
// focus elsewhere (the click is then lost, as on the platform).
bool focusFor(DialogState& state, HWND handle) {
    moveFocus(handle);
    if (!open(state)) return false;
    Window* window = find(handle);
    return window && window->visible && window->enabled && state.focus == handle;
}

bool isRadio(const Window& window) {
    return window.type == ControlType::radioButton || window.type == ControlType::autoRadioButton;
}

// Checks the automatic radio button and unchecks the other radio buttons of its group:
// from the nearest control at or before it with WS_GROUP up to the next with WS_GROUP.
void checkInGroup(DialogState& state, HWND handle) {
    auto& controls = state.controls;
    auto at = std::find(controls.begin(), controls.end(), handle);
    if (at == controls.end()) return;
    auto start = at;
    while (start != controls.begin()) {
        Window* window = find(*start);
        if (window && (window->style & WS_GROUP)) break;
        --start;
    }
    for (auto it = start; it != controls.end(); ++it) {
        Window* window = find(*it);
        if (!window) continue;
        if (it != start && (window->style & WS_GROUP)) break;
        if (isRadio(*window)) window->check = *it == handle ? 1 : 0;
    }
}

}  // namespace

HWND DialogSession::window() const { return state_.window; }
WORD DialogSession::templateId() const { return state_.dialogTemplate->id; }
const DialogTemplate& DialogSession::dialogTemplate() const { return *state_.dialogTemplate; }

std::string DialogSession::caption() const {
    Window* self = find(state_.window);
    return self ? self->text : std::string();
}

bool DialogSession::ended() const { return state_.ended; }
INT16 DialogSession::result() const { return state_.result; }

bool DialogSession::exists(INT16 id) const { return control(state_, WORD(id)) != nullptr; }

std::string DialogSession::text(INT16 id) const {
    Window* window = control(state_, WORD(id));
    return window ? window->text : std::string();
}

bool DialogSession::checked(INT16 id) const {
    Window* window = control(state_, WORD(id));
    return window && isCheckable(*window) && window->check != 0;
}

bool DialogSession::enabled(INT16 id) const {
    Window* window = control(state_, WORD(id));
    return window && window->enabled;
}

bool DialogSession::visible(INT16 id) const {
    Window* window = control(state_, WORD(id));
    return window && window->visible;
}

INT16 DialogSession::focusId() const {
    Window* window = find(state_.focus);
    return window && window->kind == WindowKind::control ? INT16(window->id) : 0;
}

bool DialogSession::click(INT16 id) {
    Window* window = reachable(state_, id);
    if (!window || !takesFocus(*window)) return false;
    HWND handle = window->handle;
    if (!focusFor(state_, handle)) return false;
    window = find(handle);
    switch (window->type) {
        case ControlType::edit:
            return true;  // a click into an edit only focuses it
        case ControlType::autoCheckBox:
            window->check = window->check == 1 ? 0 : 1;
            break;
        case ControlType::autoRadioButton:
            checkInGroup(state_, handle);
            break;
        default:
            break;  // push buttons, plain check boxes and radio buttons do not change
    }
    notify(state_, handle, BN_CLICKED);
    return true;
}

bool DialogSession::type(INT16 id, const std::string& text) {
    Window* window = reachable(state_, id);
    if (!window || !isEdit(*window)) return false;
    HWND handle = window->handle;
    if (!focusFor(state_, handle)) return false;
    setText(handle, text, true);
    return true;
}

bool DialogSession::focus(INT16 id) {
    Window* window = reachable(state_, id);
    if (!window || !takesFocus(*window)) return false;
    return focusFor(state_, window->handle);
}

bool DialogSession::pressEnter() {
    if (!open(state_)) return false;
    for (HWND handle : state_.controls) {
        Window* window = find(handle);
        if (!window || window->type != ControlType::defPushButton) continue;
        if (!window->visible || !window->enabled) return false;
        notify(state_, handle, BN_CLICKED);
        return true;
    }
    command(state_, WORD(IDOK));
    return true;
}

bool DialogSession::pressEscape() {
    if (!open(state_)) return false;
    command(state_, WORD(IDCANCEL));
    return true;
}

bool DialogSession::close() {
    if (!open(state_)) return false;
    // The close box does nothing while the dialog's Cancel button is disabled.
    if (Window* cancel = control(state_, WORD(IDCANCEL)); cancel && !cancel->enabled) return false;
    command(state_, WORD(IDCANCEL));
    return true;
}

}  // namespace win16
