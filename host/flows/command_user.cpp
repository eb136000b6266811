/*
 * Decides who responds when the driver opens a dialog or a message box. A dialog goes to the
 * answer registered for its template, which can pass it on to finish or refuse; those hand it to
 * the person if there is one and otherwise operate it themselves. Boxes and dialogs that could not
 * be answered as asked set trouble_, which stays set until clearTrouble.
 */
#include "host/flows/command_user.h"

#include <strings.h>

#include <cstdio>

#include "host/flows/messages.h"

void CommandUser::finish(win16::DialogSession& dialog) {
    if (person_) {
        person_->runDialog(dialog);
        return;
    }
    dialog.pressEnter();
    if (!dialog.ended()) dialog.click(IDCANCEL);
}

void CommandUser::refuse(win16::DialogSession& dialog) {
    if (person_) {
        person_->runDialog(dialog);
        return;
    }
    // Set only without a person: at the terminal the choice is theirs and no trouble is recorded.
    trouble_ = true;
    dialog.click(IDCANCEL);
}

void CommandUser::runDialog(win16::DialogSession& dialog) {
    auto found = answers_.find(dialog.templateId());
    if (found != answers_.end()) {
        found->second(dialog);
    } else if (person_) {
        person_->runDialog(dialog);
    } else {
        say("the driver opened the dialog \"" + shownText(dialog.caption()) + "\", which this command does not answer");
        trouble_ = true;
        dialog.pressEscape();
    }
}

INT16 CommandUser::messageBox(const win16::MessageBoxRequest& request) {
    // Recorded ahead of the person's turn, so boxes count as trouble and appear in boxesShown() in
    // interactive sessions too.
    trouble_ = true;
    boxes_.push_back(request);
    if (person_) return person_->messageBox(request);
    say(Message{Said::box, shownText(request.caption) + ": " + shownText(request.text), ""});
    if ((request.style & MB_TYPEMASK) == MB_RETRYCANCEL && retries_ > 0) {
        // The count runs across boxes and clearTrouble does not restore it: after setRetries(2),
        // two boxes get Retry and the third gets the cancel answer.
        --retries_;
        sayNote("retrying");
        return IDRETRY;
    }
    if ((request.style & MB_TYPEMASK) == MB_YESNO && answerYes_) return IDYES;
    return win16::cancelAnswer(request.style);
}

// Only the control's text is cleaned by shownText; `text` must come without mnemonics or doubled
// blanks. The first match wins.
INT16 controlWithText(const win16::DialogSession& dialog, const std::string& text) {
    for (const auto& item : dialog.dialogTemplate().items)
        if (strcasecmp(shownText(item.text).c_str(), text.c_str()) == 0) return INT16(item.id);
    return 0;
}

std::string shownText(const std::string& text) {
    std::string shown;
    bool blank = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&' && i + 1 < text.size()) c = text[++i];
        if (c == ' ' || c == '\t') {
            // A blank is only remembered here and written when another character follows, which
            // drops blanks at both ends: "  &Save   As " becomes "Save As".
            blank = !shown.empty();
            continue;
        }
        if (blank) shown += ' ';
        blank = false;
        shown += c;
    }
    return shown;
}

// Radio buttons whose text is one word: the sources of the Acquire dialog and the
// reference memories of the Send dialog (Sec, Pts and record lengths have ids from 600 on).
std::string sourceNames(const win16::DialogSession& dialog) {
    std::string names;
    for (const auto& item : dialog.dialogTemplate().items) {
        std::string shown = shownText(item.text);
        // The low four bits of a button's style hold its type; the other bits are independent
        // flags and must be masked off.
        bool radio = item.className == "BUTTON" && ((item.style & 0x0F) == BS_RADIOBUTTON ||
                                                    (item.style & 0x0F) == BS_AUTORADIOBUTTON);
        if (radio && item.id < 600 && !shown.empty() && shown.find(' ') == std::string::npos)
            names += (names.empty() ? "" : ", ") + shown;
    }
    return names;
}
