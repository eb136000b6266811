// The controls of a running dialog as the terminal user sees them: their kind from
// the template, their live state from the dialog session.
#pragma once

#include <string>
#include <vector>

#include "win16/ui.h"

enum class ControlKind { pushButton, defaultButton, checkBox, radioButton, groupBox, edit, text, frame };

struct ControlView {
    const DialogItemTemplate* item;  // geometry and style
    ControlKind kind;
    INT16 id;
    // The session reaches a control by its id, so only the first control of an id
    // is live; later ones (labels sharing an unused id) show their template.
    bool live;
    std::string text;  // as stored, with its '&'
    bool checked;
    bool enabled;
    bool visible;
    bool focused;
};

// In template order.
std::vector<ControlView> dialogControls(const win16::DialogSession& dialog);

// Whether the user can move the focus to it: a live, visible, enabled control that
// is not a label or a frame.
bool takesFocus(const ControlView& control);

// The text without the mnemonic markers: "&Ok" is "Ok", "&&" is a plain '&'.
std::string withoutMnemonic(const std::string& text);
