#include "host/terminal/terminal_dialog_view.h"

#include <algorithm>

#include "host/terminal/terminal_controls.h"
#include "host/terminal/terminal_dialog_layout.h"

namespace {

constexpr DWORD staticCentred = 0x01;   // SS_CENTER
constexpr DWORD staticNoPrefix = 0x80;  // SS_NOPREFIX: an '&' is a plain character

// The cells that show a control, for its focus and disabled marks.
struct Span {
    int row, column, length;
};

struct Layout {
    Canvas canvas;
    int width = 0, height = 0;  // of the client area
    std::vector<bool> taken;    // client cells that some control covers
};

bool taken(const Layout& layout, int row, int column) {
    if (row < 0 || row >= layout.height || column < 0 || column >= layout.width) return true;
    return layout.taken[std::size_t(row) * std::size_t(layout.width) + std::size_t(column)];
}

// A frame takes only its border, so that the controls inside may run on over it;
// an empty label takes nothing, so that its neighbour's text may run on over it.
void takePlace(Layout& layout, const ControlView& control, const Place& place) {
    if (control.kind == ControlKind::text && control.text.empty()) return;
    for (int row = std::max(place.row, 0); row < std::min(place.row + place.height, layout.height); ++row) {
        for (int column = std::max(place.column, 0); column < std::min(place.column + place.width, layout.width);
             ++column) {
            bool border = row == place.row || row == place.row + place.height - 1 || column == place.column ||
                          column == place.column + place.width - 1;
            if (border || !isFrame(control))
                layout.taken[std::size_t(row) * std::size_t(layout.width) + std::size_t(column)] = true;
        }
    }
}

std::string centred(const std::string& text, int width) {
    if (int(text.size()) >= width) return text;
    const std::size_t left = std::size_t(width - int(text.size()) + 1) / 2;
    return std::string(left, ' ') + text + std::string(std::size_t(width) - left - text.size(), ' ');
}

std::string aligned(const std::string& text, int width, DWORD style) {
    if (int(text.size()) >= width) return text;
    if ((style & SS_TYPEMASK) == SS_RIGHT) return std::string(std::size_t(width) - text.size(), ' ') + text;
    if ((style & SS_TYPEMASK) == staticCentred) return centred(text, width);
    return text;
}

std::string labelOf(const ControlView& control) {
    const bool plain = control.kind == ControlKind::text && (control.item->style & staticNoPrefix);
    return plain ? control.text : withoutMnemonic(control.text);
}

// The field shows as much of the text as fits; while it has the focus, the end
// of the text, where typing goes, with room for the caret.
std::string editLine(const ControlView& control, int width) {
    const int inside = std::max(width - 2, 1);
    std::string shown = control.text;
    if (control.focused && int(shown.size()) >= inside) shown = shown.substr(shown.size() - std::size_t(inside - 1));
    shown.resize(std::size_t(inside), ' ');
    return "[" + shown + "]";
}

// What shows a control of one row, `width` being its place's.
std::string controlLine(const ControlView& control, int width, bool pressedByEnter) {
    const std::string label = labelOf(control);
    switch (control.kind) {
        case ControlKind::pushButton:
        case ControlKind::defaultButton:
            return pressedByEnter ? "[[" + centred(label, width - 4) + "]]" : "[" + centred(label, width - 2) + "]";
        case ControlKind::checkBox:
            return (control.checked ? "[x] " : "[ ] ") + label;
        case ControlKind::radioButton:
            return (control.checked ? "(*) " : "( ) ") + label;
        case ControlKind::edit:
            return editLine(control, width);
        case ControlKind::text:
            return aligned(label, width, control.item->style);
        case ControlKind::groupBox:
        case ControlKind::frame:
            break;
    }
    return "";
}

// The cells a control's text needs, as the layout wants them: a frame's label with
// its corners, a one-row control's narrowest line (a button's as if Enter pressed
// it, so that nothing moves with the focus).
int cellsNeeded(const ControlView& control) {
    if (isFrame(control)) return control.kind == ControlKind::groupBox && !control.text.empty()
                                     ? int(labelOf(control).size()) + 6 : 0;
    if (takesRows(control) || (control.kind == ControlKind::text && control.text.empty())) return 0;
    return int(controlLine(control, 0, true).size());
}

// The push button that Enter presses: the focused one, else the dialog's default
// one (the first), else the one that IDOK, which Enter sends then, stands for.
std::size_t enterButton(const std::vector<ControlView>& controls) {
    const auto usable = [](const ControlView& control) { return control.visible && control.enabled; };
    const auto isButton = [](const ControlView& control) {
        return control.kind == ControlKind::pushButton || control.kind == ControlKind::defaultButton;
    };
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].focused && isButton(controls[i])) return i;
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].kind == ControlKind::defaultButton) return usable(controls[i]) ? i : controls.size();
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (isButton(controls[i]) && controls[i].id == IDOK && controls[i].live && usable(controls[i])) return i;
    return controls.size();
}

// Puts the line at the row of the place; what the place cannot hold runs on to the
// right over cells that no other control covers.
Span putRunningOn(Layout& layout, const Place& place, int row, const std::string& line) {
    int room = place.width;
    while (room < int(line.size()) && !taken(layout, row, place.column + room)) ++room;
    const std::string shown = line.substr(0, std::size_t(room));
    putText(layout.canvas, row + 1, place.column + 1, shown);
    return {row, place.column, int(shown.size())};
}

// Draws the control and returns the cells that show it.
Span drawControl(Layout& layout, const ControlView& control, const Place& place, bool pressedByEnter) {
    if (isFrame(control)) {
        const int shown =
            putFrame(layout.canvas, place.row + 1, place.column + 1, place.row + place.height,
                     place.column + place.width, control.kind == ControlKind::groupBox ? labelOf(control) : "");
        return {place.row, place.column + 3, shown};
    }
    if (takesRows(control)) {
        std::vector<std::string> lines = wrapText(labelOf(control), place.width);
        lines.resize(std::min(lines.size(), std::size_t(place.height)));
        Span span{place.row, place.column, 0};
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Span line =
                putRunningOn(layout, place, place.row + int(i), aligned(lines[i], place.width, control.item->style));
            span.length = std::max(span.length, line.length);
        }
        return span;
    }
    Span span = putRunningOn(layout, place, place.row, controlLine(control, place.width, pressedByEnter));
    if (control.kind == ControlKind::edit) span.length = std::min(span.length, place.width);
    return span;
}

void mark(Layout& layout, const Span& span, int rows, char marker, BYTE attributes) {
    for (int row = span.row; row < span.row + rows; ++row)
        addAttributes(layout.canvas, row + 1, span.column + 1, span.length, attributes);
    putText(layout.canvas, span.row + 1, span.column, std::string(1, marker));
}

}  // namespace

Canvas drawDialog(const win16::DialogSession& dialog) {
    const DialogTemplate& dialogTemplate = dialog.dialogTemplate();
    const std::vector<ControlView> controls = dialogControls(dialog);
    std::vector<int> cells;
    for (const ControlView& control : controls) cells.push_back(cellsNeeded(control));
    const DialogPlaces placed = placeControls(dialogTemplate, controls, cells);
    const std::size_t pressedByEnter = enterButton(controls);
    Layout layout;
    layout.width = placed.width;
    layout.height = placed.height;
    layout.canvas = makeCanvas(layout.width + 2, layout.height + 2);
    layout.taken.assign(std::size_t(layout.width) * std::size_t(layout.height), false);
    putFrame(layout.canvas, 0, 0, layout.height + 1, layout.width + 1,
             dialogTemplate.style & WS_CAPTION ? dialog.caption() : "");
    layout.canvas.cursorRow = layout.height + 1;
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].visible) takePlace(layout, controls[i], placed.places[i]);

    // Frames first, so that the controls inside them are drawn over their lines.
    for (bool frames : {true, false}) {
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const ControlView& control = controls[i];
            if (!control.visible || isFrame(control) != frames) continue;
            const Place& place = placed.places[i];
            const Span span = drawControl(layout, control, place, i == pressedByEnter);
            if (!control.enabled)
                mark(layout, span, takesRows(control) && !frames ? place.height : 1, disabledMark,
                     cellAttribute::faint);
            if (!control.focused) continue;
            mark(layout, span, 1, focusMark, cellAttribute::reverse);
            layout.canvas.cursorRow = span.row + 1;
            layout.canvas.cursorColumn = span.column + 1;
            if (control.kind == ControlKind::edit)
                layout.canvas.cursorColumn += 1 + std::min(int(control.text.size()), std::max(span.length - 3, 0));
        }
    }
    return layout.canvas;
}
