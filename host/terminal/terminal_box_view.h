// A message box drawn as text: a frame with the caption, the text wrapped to the
// box, and the buttons of its style in a row, the focused one in reverse video
// with '>' before it and each button's key letter underlined.
#pragma once

#include <vector>

#include "host/terminal/terminal_canvas.h"
#include "win16/ui.h"

struct BoxButton {
    INT16 answer;
    const char* label;  // '&' before the letter that chooses it
};

// The buttons of the style, in the order the box shows them.
std::vector<BoxButton> boxButtons(UINT style);
// The letter that chooses the button, upper case.
char buttonKey(const BoxButton& button);

// `textWidth` is the longest line the text may take.
Canvas drawMessageBox(const win16::MessageBoxRequest& request, std::size_t focus, int textWidth);
