/*
 * Answers the driver's dialogs and message boxes for a command, or hands them to the person at the
 * terminal. A dialog's own answer, found by its template id, comes before the terminal, and with
 * neither the dialog is escaped; a box goes to the terminal first. Nothing here clears trouble_
 * once it is set, and the commands read it to avoid reporting a failure twice.
 */
#include "host/cli/command_user.h"

#include <strings.h>

#include <cstdio>

#include "host/cli/options.h"
#include "host/cli/progress.h"

void CommandUser::finish(win16::DialogSession& dialog) {
    if (terminal_) {
        terminal_->runDialog(dialog);
        return;
    }
    dialog.pressEnter();
    // Enter may leave the dialog open, for instance when it refuses a value; Cancel then ends it.
    if (!dialog.ended()) dialog.click(IDCANCEL);
}

void CommandUser::refuse(win16::DialogSession& dialog) {
    if (terminal_) {
        terminal_->runDialog(dialog);
        return;
    }
    trouble_ = true;
    dialog.click(IDCANCEL);
}

void CommandUser::runDialog(win16::DialogSession& dialog) {
    hideProgressLine();
    auto found = answers_.find(dialog.templateId());
    if (found != answers_.end()) {
        found->second(dialog);
    } else if (terminal_) {
        terminal_->runDialog(dialog);
    } else {
        std::fprintf(stderr, "kvx: the driver opened the dialog \"%s\", which this command does not answer\n",
                     dialog.caption().c_str());
        trouble_ = true;
        dialog.pressEscape();
    }
}

INT16 CommandUser::messageBox(const win16::MessageBoxRequest& request) {
    hideProgressLine();
    trouble_ = true;
    boxes_.push_back(request);
    if (terminal_) return terminal_->messageBox(request);
    std::fprintf(stderr, "kvx: %s: %s\n", request.caption.c_str(), request.text.c_str());
    // The low bits of style name the buttons and the others the icon and the default, hence the
    // mask. retries_ is shared by the boxes: with 2, the third Retry/Cancel box is cancelled.
    if ((request.style & MB_TYPEMASK) == MB_RETRYCANCEL && retries_ > 0) {
        --retries_;
        std::fprintf(stderr, "kvx: retrying\n");
        return IDRETRY;
    }
    if ((request.style & MB_TYPEMASK) == MB_YESNO && answerYes_) return IDYES;
    return win16::cancelAnswer(request.style);
}

int CommandUser::failureStatus() const { return cancelledByUser() ? exitCancelled : exitFailure; }

INT16 controlWithText(const win16::DialogSession& dialog, const std::string& text) {
    for (const auto& item : dialog.dialogTemplate().items) {
        std::string shown;
        for (char c : item.text)
            if (c != '&') shown += c;
        if (strcasecmp(shown.c_str(), text.c_str()) == 0) return INT16(item.id);
    }
    return 0;
}
