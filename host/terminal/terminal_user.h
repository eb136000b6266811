// The user at a terminal (kvx -i): the driver's dialogs and message boxes are drawn
// there (again whenever the terminal changes its size) and answered with the
// keyboard. The terminal is in raw mode only while a dialog or box is shown, and the
// drawing goes to its alternate screen, so that the command's own output is as it
// was, and goes on below it, once the dialog ends.
#pragma once

#include <termios.h>

#include "host/terminal/terminal_canvas.h"
#include "host/terminal/terminal_keys.h"
#include "win16/ui.h"

class TerminalUser : public win16::Ui {
public:
    // Keys come from `inputFd`, which is put in raw mode when it is a terminal; the
    // drawing goes to `outputFd`. Neither is closed.
    TerminalUser(int inputFd, int outputFd);
    ~TerminalUser() override;
    TerminalUser(const TerminalUser&) = delete;
    TerminalUser& operator=(const TerminalUser&) = delete;

    // Until the dialog ends; the end of input (or a terminal that takes no more
    // output) presses Escape and then closes it.
    void runDialog(win16::DialogSession& dialog) override;
    // Left, Right, Tab and Shift-Tab move among the buttons, Enter or Space chooses
    // the focused one, its letter chooses one directly, Escape and the end of input
    // give the answer that cancels the box.
    INT16 messageBox(const win16::MessageBoxRequest& request) override;

    // Whether, since construction, the user ended a dialog with Escape or its Cancel
    // button, answered a box with Cancel, or left one by ending the input.
    bool cancelled() const { return cancelled_; }

private:
    struct Showing;  // a dialog or box on the screen, for its scope

    void enterScreen();
    void leaveScreen();
    void restoreTerminal();
    void show(Canvas canvas);
    void writeOut(const std::string& bytes);
    INT16 answered(INT16 answer);

    KeyInput keys_;
    int output_;
    int showing_ = 0;  // dialogs and boxes shown, one inside the other
    bool outputBroken_ = false;
    bool rawMode_ = false;
    termios saved_{};
    bool cancelled_ = false;
    int resizePipe_[2] = {-1, -1};  // written by SIGWINCH while something is shown
};
