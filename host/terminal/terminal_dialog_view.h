// A running dialog drawn as text: a frame with the caption, and each visible control
// at its place in the template (a dialog unit is a quarter of a cell wide and an
// eighth of one high):
//   push button [ Ok ]      the button Enter presses [[ Ok ]]
//   check box   [x] Text    radio button        (*) Text
//   edit        [text    ]  group box           a frame with its label
// The focused control is in reverse video with '>' in the cell before it; a
// disabled one is faint with '~' there, so that both show in a capture without
// attributes too. Enter presses the focused push button, else the default one:
// that button is drawn in double brackets. Hidden controls are not drawn.
#pragma once

#include "host/terminal/terminal_canvas.h"
#include "win16/ui.h"

constexpr char focusMark = '>';
constexpr char disabledMark = '~';

Canvas drawDialog(const win16::DialogSession& dialog);
