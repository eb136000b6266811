// The user of a session: it answers the driver's dialogs from the arguments and says
// every message box before answering it. In an interactive session the arguments
// only fill a dialog in, and the person at the terminal finishes it and answers the
// boxes.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "host/flows/person.h"
#include "win16/ui.h"

class CommandUser : public win16::Ui {
public:
    using Answer = std::function<void(win16::DialogSession&)>;

    // Answers every showing of the template; a dialog without an answer is cancelled,
    // or left to the terminal.
    void answer(WORD templateId, Answer answer) { answers_[templateId] = std::move(answer); }
    // The template's dialogs are no longer answered.
    void forget(WORD templateId) { answers_.erase(templateId); }
    // Retry is pressed this many times in Retry/Cancel boxes before Cancel.
    void setRetries(int retries) { retries_ = retries; }
    // Yes/No questions are answered Yes instead of No.
    void setAnswerYes(bool yes) { answerYes_ = yes; }
    // The person who finishes dialogs and answers boxes; nullptr for none.
    void setPerson(Person* person) { person_ = person; }
    bool interactive() const { return person_ != nullptr; }

    // Ends a dialog an answer has filled in: OK (Cancel when OK leaves it open), or
    // the terminal's user takes it from there.
    void finish(win16::DialogSession& dialog);
    // The options ask for something the dialog cannot do: the dialog is cancelled
    // and the command reports it, or the terminal's user chooses.
    void refuse(win16::DialogSession& dialog);

    void runDialog(win16::DialogSession& dialog) override;
    INT16 messageBox(const win16::MessageBoxRequest& request) override;

    // Whether a box or a dialog reported trouble that the command had to answer.
    bool troubleReported() const { return trouble_; }
    void reportTrouble() { trouble_ = true; }
    // The message boxes shown, in order.
    const std::vector<win16::MessageBoxRequest>& boxesShown() const { return boxes_; }
    // A new call starts without trouble and without boxes.
    void clearTrouble() {
        trouble_ = false;
        boxes_.clear();
    }
    // Whether the person at the terminal cancelled a dialog or a box.
    bool cancelledByUser() const { return person_ && person_->cancelled(); }

private:
    std::map<WORD, Answer> answers_;
    int retries_ = 0;
    bool answerYes_ = false;
    bool trouble_ = false;
    std::vector<win16::MessageBoxRequest> boxes_;
    Person* person_ = nullptr;
};

// The control of a template whose text, without its '&', is `text` (any letter
// case); 0 when there is none.
INT16 controlWithText(const win16::DialogSession& dialog, const std::string& text);

// A dialog's text as the terminal shows it: without the mnemonic '&' ("&&" is one
// '&') and with every run of blanks one blank.
std::string shownText(const std::string& text);
// The sources (or reference memories) a dialog offers, "CH1, CH2, REF1 ..."
std::string sourceNames(const win16::DialogSession& dialog);
