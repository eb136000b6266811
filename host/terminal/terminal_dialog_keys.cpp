#include "host/terminal/terminal_dialog_keys.h"

#include "host/terminal/terminal_controls.h"

namespace {

using Controls = std::vector<ControlView>;

constexpr std::size_t none = std::size_t(-1);

// One stop of the tab order: the controls it stands for, and where the focus goes.
struct TabStop {
    std::size_t first, last, target;
};

std::size_t focusedIndex(const Controls& controls) {
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].focused) return i;
    return none;
}

bool isRadio(const ControlView& control) { return control.kind == ControlKind::radioButton; }
bool startsGroup(const ControlView& control) { return (control.item->style & WS_GROUP) != 0; }

// Radio buttons that follow one another are a group; one with WS_GROUP starts a new one.
TabStop radioGroup(const Controls& controls, std::size_t at) {
    TabStop stop{at, at, at};
    while (stop.first > 0 && !startsGroup(controls[stop.first]) && isRadio(controls[stop.first - 1])) --stop.first;
    while (stop.last + 1 < controls.size() && isRadio(controls[stop.last + 1]) && !startsGroup(controls[stop.last + 1]))
        ++stop.last;
    for (std::size_t i = stop.first; i <= stop.last; ++i)
        if (controls[i].checked && takesFocus(controls[i])) stop.target = i;
    return stop;
}

std::vector<TabStop> tabStops(const Controls& controls) {
    std::vector<TabStop> stops;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (!(controls[i].item->style & WS_TABSTOP) || !takesFocus(controls[i])) continue;
        TabStop stop = isRadio(controls[i]) ? radioGroup(controls, i) : TabStop{i, i, i};
        if (!stops.empty() && stops.back().first == stop.first) continue;  // a group is one stop
        stops.push_back(stop);
    }
    return stops;
}

std::size_t nextTabStop(const Controls& controls, bool forward) {
    const std::vector<TabStop> stops = tabStops(controls);
    if (stops.empty()) return none;
    const std::size_t n = stops.size();
    const std::size_t focus = focusedIndex(controls);
    if (focus != none) {
        for (std::size_t k = 0; k < n; ++k) {
            if (focus >= stops[k].first && focus <= stops[k].last)
                return stops[forward ? (k + 1) % n : (k + n - 1) % n].target;
        }
    }
    if (forward) {
        for (const TabStop& stop : stops)
            if (focus == none || stop.first > focus) return stop.target;
        return stops.front().target;
    }
    for (std::size_t k = n; k-- > 0;)
        if (focus != none && stops[k].last < focus) return stops[k].target;
    return stops.back().target;
}

std::size_t nextControl(const Controls& controls, bool forward) {
    const std::size_t n = controls.size();
    const std::size_t focus = focusedIndex(controls);
    std::size_t at = focus != none ? focus : forward ? n - 1 : 0;
    for (std::size_t step = 0; step < n; ++step) {
        at = forward ? (at + 1) % n : (at + n - 1) % n;
        if (takesFocus(controls[at])) return at;
    }
    return none;
}

bool isPushButton(const ControlView& control) {
    return control.kind == ControlKind::pushButton || control.kind == ControlKind::defaultButton;
}

DialogKeyResult clickResult(win16::DialogSession& dialog, INT16 id) {
    return dialog.click(id) && id == IDCANCEL ? DialogKeyResult::cancelPressed : DialogKeyResult::acted;
}

void edit(win16::DialogSession& dialog, const Key& key, Typing& typing, INT16 id) {
    if (key.kind == KeyKind::backspace && dialog.text(id).empty()) return;  // nothing changes, nothing to tell
    std::string text = typing.edit == id ? dialog.text(id) : std::string();
    if (key.kind == KeyKind::backspace) {
        if (!text.empty()) text.pop_back();
    } else {
        text += key.character;
    }
    if (dialog.type(id, text)) typing.edit = id;
}

}  // namespace

DialogKeyResult actOnDialog(win16::DialogSession& dialog, const Key& key, Typing& typing) {
    const Controls controls = dialogControls(dialog);
    const std::size_t focus = focusedIndex(controls);
    const ControlView* focused = focus != none ? &controls[focus] : nullptr;
    if (!focused || focused->id != typing.edit) typing.edit = 0;

    std::size_t target = none;
    switch (key.kind) {
        case KeyKind::tab:
        case KeyKind::backTab:
            target = nextTabStop(controls, key.kind == KeyKind::tab);
            break;
        case KeyKind::down:
        case KeyKind::right:
        case KeyKind::up:
        case KeyKind::left:
            target = nextControl(controls, key.kind == KeyKind::down || key.kind == KeyKind::right);
            break;
        case KeyKind::escape:
            return dialog.pressEscape() ? DialogKeyResult::cancelPressed : DialogKeyResult::closedToInput;
        case KeyKind::enter:
            if (focused && isPushButton(*focused)) return clickResult(dialog, focused->id);
            dialog.pressEnter();
            break;
        case KeyKind::character:
        case KeyKind::backspace:
            if (focused && focused->kind == ControlKind::edit) {
                edit(dialog, key, typing, focused->id);
            } else if (focused && key.character == ' ') {
                return clickResult(dialog, focused->id);
            }
            break;
        case KeyKind::endOfInput:
        case KeyKind::resize:
            break;
    }
    if (target != none) dialog.focus(controls[target].id);
    return DialogKeyResult::acted;
}
