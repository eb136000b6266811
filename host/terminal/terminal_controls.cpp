/*
 * Reads a dialog's template and present state into one list of control views, in template order.
 * dialogControls finds each item's kind, and then puts the session's text and state over the
 * template's for the first item with each id. takesFocus relies on the `live` mark set there.
 * withoutMnemonic stands apart and turns a label into the text to show.
 */
#include "host/terminal/terminal_controls.h"

#include <strings.h>

#include <set>

namespace {

// The kinds follow the dialog manager's reading of the class and style.
ControlKind kindOf(const DialogItemTemplate& item) {
    if (strcasecmp(item.className.c_str(), "EDIT") == 0) return ControlKind::edit;
    if (strcasecmp(item.className.c_str(), "STATIC") == 0) {
        DWORD type = item.style & SS_TYPEMASK;
        return type == SS_BLACKFRAME || type == SS_GRAYFRAME ? ControlKind::frame : ControlKind::text;
    }
    // Each class other than EDIT and STATIC is read as a button, and an unlisted type becomes a
    // push button.
    switch (item.style & BS_TYPEMASK) {
        case BS_DEFPUSHBUTTON:
            return ControlKind::defaultButton;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
            return ControlKind::checkBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return ControlKind::radioButton;
        case BS_GROUPBOX:
            return ControlKind::groupBox;
        default:
            return ControlKind::pushButton;
    }
}

}  // namespace

std::vector<ControlView> dialogControls(const win16::DialogSession& dialog) {
    std::vector<ControlView> controls;
    std::set<INT16> seen;
    const INT16 focus = dialog.focusId();
    for (const DialogItemTemplate& item : dialog.dialogTemplate().items) {
        const INT16 id = INT16(item.id);
        // The session is asked by id, so it can answer for only one item per id. Later items with
        // the same id are not live and keep the template's text and style bits. The view points to
        // its template item and must not outlive it.
        ControlView control{&item,
                            kindOf(item),
                            id,
                            seen.insert(id).second,
                            item.text,
                            false,
                            (item.style & WS_DISABLED) == 0,
                            (item.style & WS_VISIBLE) != 0,
                            false};
        if (control.live) {
            control.text = dialog.text(id);
            control.checked = dialog.checked(id);
            control.enabled = dialog.enabled(id);
            control.visible = dialog.exists(id) && dialog.visible(id);  // a destroyed control is gone
            // A focus id of 0 stands for no focus, so an item with id 0 is never marked.
            control.focused = focus != 0 && focus == id;
        }
        controls.push_back(std::move(control));
    }
    return controls;
}

bool takesFocus(const ControlView& control) {
    return control.live && control.visible && control.enabled && control.kind != ControlKind::text &&
           control.kind != ControlKind::frame && control.kind != ControlKind::groupBox;
}

std::string withoutMnemonic(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Steps over the '&' and keeps the next character as it is: "Save && E&xit" becomes "Save
        // & Exit". A lone '&' at the end is dropped.
        if (text[i] == '&' && ++i == text.size()) break;
        shown += text[i];
    }
    return shown;
}
