// What the keys of the terminal user do to a running dialog, through the dialog
// session only, so that the dialog procedure hears what a real dialog would send:
//   Tab, Shift-Tab   next, previous tab stop; a group of radio buttons is one stop,
//                    reached at its checked button
//   arrow keys       next (Down, Right), previous (Up, Left) control that takes the focus
//   Space            clicks the focused button, check box or radio button
//   Enter            clicks the focused push button, else presses Enter
//   Escape           presses Escape
//   characters, Backspace  edit the focused edit
#pragma once

#include "host/terminal/terminal_keys.h"
#include "win16/ui.h"

// The edit typed into since the focus came to it, 0 for none. An edit that the
// focus has just reached has its whole text selected, as on the platform: the
// first character typed replaces it, Backspace clears it. After that, typing
// appends and Backspace removes the last character.
struct Typing {
    INT16 edit = 0;
};

enum class DialogKeyResult {
    acted,
    cancelPressed,  // Escape, or a click on the Cancel button
    closedToInput,  // the dialog refused Escape: it takes no input at all
};

DialogKeyResult actOnDialog(win16::DialogSession& dialog, const Key& key, Typing& typing);
