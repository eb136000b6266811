// The user of a kvx command: it answers the driver's dialogs from the command's
// options and prints every message box on standard error before answering it.
#pragma once

#include <functional>
#include <map>

#include "win16/ui.h"

class CommandUser : public win16::Ui {
public:
    using Answer = std::function<void(win16::DialogSession&)>;

    // Answers every showing of the template; a dialog without an answer is cancelled.
    void answer(WORD templateId, Answer answer) { answers_[templateId] = std::move(answer); }
    // Retry is pressed this many times in Retry/Cancel boxes before Cancel.
    void setRetries(int retries) { retries_ = retries; }
    // Yes/No questions are answered Yes instead of No.
    void setAnswerYes(bool yes) { answerYes_ = yes; }

    void runDialog(win16::DialogSession& dialog) override;
    INT16 messageBox(const win16::MessageBoxRequest& request) override;

    // Whether a box or a dialog reported trouble that the command had to answer.
    bool troubleReported() const { return trouble_; }
    void reportTrouble() { trouble_ = true; }

private:
    std::map<WORD, Answer> answers_;
    int retries_ = 0;
    bool answerYes_ = false;
    bool trouble_ = false;
};

// The control of a template whose text, without its '&', is `text` (any letter
// case); 0 when there is none.
INT16 controlWithText(const win16::DialogSession& dialog, const std::string& text);
