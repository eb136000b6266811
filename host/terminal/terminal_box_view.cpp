/*
 * Chooses a message box's buttons from its style and draws the box on a canvas sized to fit.
 * drawMessageBox wraps the text and adds up the button widths first, because the widest part sets
 * the inner width, and then draws frame, text and buttons. `focus` is an index into the list that
 * boxButtons gives for the same style.
 */
#include "host/terminal/terminal_box_view.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/terminal/terminal_controls.h"
#include "host/terminal/terminal_dialog_view.h"

namespace {

// Every style shows its buttons in this order.
constexpr BoxButton allButtons[] = {{IDOK, "&OK"},        {IDYES, "&Yes"},     {IDNO, "&No"},
                                    {IDABORT, "&Abort"},  {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"},
                                    {IDCANCEL, "&Cancel"}};

constexpr int padding = 2;    // blank columns inside the frame on each side
constexpr int buttonGap = 3;  // between buttons, with room for the focus mark

std::string buttonText(const BoxButton& button) { return "[ " + withoutMnemonic(button.label) + " ]"; }

}  // namespace

std::vector<BoxButton> boxButtons(UINT style) {
    std::vector<BoxButton> buttons;
    for (const BoxButton& button : allButtons)
        if (win16::answerFits(style, button.answer)) buttons.push_back(button);
    return buttons;
}

char buttonKey(const BoxButton& button) {
    // The label must hold '&' with a letter after it, as all those in allButtons do; the result of
    // strchr is used unchecked.
    const char* mark = std::strchr(button.label, '&');
    return char(std::toupper(static_cast<unsigned char>(mark[1])));
}

Canvas drawMessageBox(const win16::MessageBoxRequest& request, std::size_t focus, int textWidth) {
    const std::vector<std::string> lines = wrapText(request.text, textWidth);
    const std::vector<BoxButton> buttons = boxButtons(request.style);
    // Starts one gap below zero to cancel the gap counted before the first button: OK and Cancel
    // take -3 + 3 + 6 + 3 + 10 = 19 columns.
    int buttonsWidth = -buttonGap;
    for (const BoxButton& button : buttons) buttonsWidth += buttonGap + int(buttonText(button).size());

    // The 2 extra columns leave room for the blanks that putFrame sets around the caption.
    int inside = std::max(buttonsWidth, int(request.caption.size()) + 2);
    for (const std::string& line : lines) inside = std::max(inside, int(line.size()));
    const int width = inside + 2 * padding + 2;
    // With one line of text: frame in row 0, text in row 2, buttons in row 4, frame in row 5, and
    // blank rows between.
    const int buttonsRow = int(lines.size()) + 3;
    Canvas canvas = makeCanvas(width, buttonsRow + 2);
    putFrame(canvas, 0, 0, canvas.height - 1, width - 1, request.caption);
    for (std::size_t i = 0; i < lines.size(); ++i) putText(canvas, int(i) + 2, 1 + padding, lines[i]);

    int column = 1 + padding + (inside - buttonsWidth) / 2;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const std::string text = buttonText(buttons[i]);
        putText(canvas, buttonsRow, column, text);
        const int letter = int(std::strchr(buttons[i].label, '&') - buttons[i].label);
        // + 2 skips the "[ ". The place of '&' in the label is the place of its letter once the
        // '&' is gone.
        addAttributes(canvas, buttonsRow, column + 2 + letter, 1, cellAttribute::underline);
        if (i == focus) {
            addAttributes(canvas, buttonsRow, column, int(text.size()), cellAttribute::reverse);
            // The mark goes in the column before the button, which the gap or the padding keeps
            // blank.
            putText(canvas, buttonsRow, column - 1, std::string(1, focusMark));
            canvas.cursorRow = buttonsRow;
            canvas.cursorColumn = column + 2;
        }
        column += int(text.size()) + buttonGap;
    }
    return canvas;
}
