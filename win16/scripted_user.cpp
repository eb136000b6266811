// The scripted user: a queue of expected dialogs and boxes, met in order. What it was
// not told about is recorded and cancelled; it never throws and never waits.
#include <cstdio>
#include <exception>

#include "win16/ui.h"

namespace win16 {

namespace {

std::string styleText(UINT style) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(style));
    return text;
}

std::string answerText(INT16 answer) {
    // Index 0 has no name, since the answers start at 1; the range test keeps out 0, negative
    // numbers and those past 7.
    static const char* const names[] = {nullptr, "IDOK", "IDCANCEL", "IDABORT", "IDRETRY", "IDIGNORE", "IDYES", "IDNO"};
    if (answer >= 1 && answer <= 7) return std::string(names[answer]) + " (" + std::to_string(answer) + ")";
    return std::to_string(answer);
}

// The number after "Error E" in a caption, if there is one.
std::optional<WORD> messageIdOf(const std::string& caption) {
    static const std::string mark = "Error E";
    auto at = caption.find(mark);
    if (at == std::string::npos) return std::nullopt;
    unsigned value = 0;
    std::size_t digits = 0;
    // "Error E0123: x" gives 123, as the digits end at the colon. The limit is tested at each
    // digit, so a long number is refused before it can overflow: 70000 fails at its fifth digit.
    for (std::size_t i = at + mark.size(); i < caption.size() && caption[i] >= '0' && caption[i] <= '9'; ++i) {
        value = value * 10 + unsigned(caption[i] - '0');
        if (value > 0xFFFF) return std::nullopt;
        ++digits;
    }
    // A mark with no digit right after it gives no id; a later mark in the same caption is not
    // tried.
    if (digits == 0) return std::nullopt;
    return WORD(value);
}

std::string describeBox(const MessageBoxRequest& request) {
    return "box " + request.caption + ": " + request.text;
}

}  // namespace

// Expectations are met strictly in the order they are added. The action has to end the dialog
// itself, or runDialog records a failure and cancels it.
ScriptedUser& ScriptedUser::expectDialog(WORD templateId, DialogAction act) {
    expected_.push_back({true, templateId, std::move(act), std::nullopt, std::nullopt, std::nullopt, 0});
    return *this;
}

// A condition left as nullopt matches anything, so a box with none of the three set accepts
// whatever box comes next.
ScriptedUser& ScriptedUser::expectMessageBox(std::optional<WORD> messageId, std::optional<std::string> text,
                                             std::optional<UINT> style, INT16 answer) {
    expected_.push_back({false, 0, {}, messageId, std::move(text), style, answer});
    return *this;
}

namespace {

// For a box with id 12, style 0x10 and answer 1 this gives: box Error E12 style 0x0010 answered
// IDOK (1).
template <class Expectation>
std::string describeExpectation(const Expectation& e) {
    if (e.dialog) return "dialog " + std::to_string(e.templateId);
    std::string text = "box";
    if (e.messageId) text += " Error E" + std::to_string(*e.messageId);
    if (e.text) text += " \"" + *e.text + "\"";
    if (e.style) text += " style " + styleText(*e.style);
    if (!e.messageId && !e.text && !e.style) text += " (any)";
    return text + " answered " + answerText(e.answer);
}

}  // namespace

// An unexpected dialog does not use up the expectation it met: next_ stays, so the expected one
// can still come later.
void ScriptedUser::runDialog(DialogSession& dialog) {
    const std::string name = "dialog " + std::to_string(dialog.templateId());
    seen_.push_back(name);
    if (next_ >= expected_.size() || !expected_[next_].dialog || expected_[next_].templateId != dialog.templateId()) {
        failures_.push_back("unexpected " + name + " (" +
                            (next_ < expected_.size() ? "next expected: " + describeExpectation(expected_[next_])
                                                      : std::string("nothing more expected")) +
                            "); cancelled");
        dialog.pressEscape();
        return;
    }
    // A copy: the action may add expectations, and dialogs it opens take the next ones.
    DialogAction act = expected_[next_].act;
    // Moved on before the action runs, so that a box or dialog opened inside it meets the
    // following expectation and not this one again.
    ++next_;
    try {
        if (act) act(dialog);
    } catch (const std::exception& error) {
        failures_.push_back(name + ": the action threw: " + error.what());
    } catch (...) {
        failures_.push_back(name + ": the action threw");
    }
    // Also reached after a throw, so an action that threw with the dialog still open leaves two
    // failures. An expectation without an action ends here as well.
    if (!dialog.ended()) {
        failures_.push_back(name + " left open by its action; cancelled");
        dialog.pressEscape();
    }
}

// Matches the box against the next expectation only. On a mismatch next_ stays, and the box gets
// the cancel answer for its style.
INT16 ScriptedUser::messageBox(const MessageBoxRequest& request) {
    const std::string shown = describeBox(request);
    seen_.push_back(shown);
    const INT16 cancel = cancelAnswer(request.style);
    bool matches = next_ < expected_.size() && !expected_[next_].dialog;
    if (matches) {
        const Expectation& e = expected_[next_];
        // A caption without a number yields nullopt, which never equals an id that was asked for.
        if (e.messageId && messageIdOf(request.caption) != e.messageId) matches = false;
        if (e.text && *e.text != request.text) matches = false;
        // The whole style must be equal, icon bits included: an expected 0x0004 does not match
        // 0x0024.
        if (e.style && *e.style != request.style) matches = false;
    }
    if (!matches) {
        failures_.push_back("unexpected " + shown + " (style " + styleText(request.style) + "; " +
                            (next_ < expected_.size() ? "next expected: " + describeExpectation(expected_[next_])
                                                      : std::string("nothing more expected")) +
                            "); answered " + answerText(cancel));
        return cancel;
    }
    INT16 answer = expected_[next_].answer;
    ++next_;
    // The expectation is already used up here, unlike on a mismatch, so an answer that does not
    // fit is reported once and not again as never met.
    if (!answerFits(request.style, answer)) {
        failures_.push_back(shown + ": the scripted answer " + answerText(answer) + " is not a button of style " +
                            styleText(request.style) + "; answered " + answerText(cancel));
        return cancel;
    }
    return answer;
}

// Adds the expectations still waiting to a copy, so asking early changes nothing and they can
// still be met afterwards.
std::vector<std::string> ScriptedUser::failures() const {
    std::vector<std::string> all = failures_;
    for (std::size_t i = next_; i < expected_.size(); ++i)
        all.push_back("expected " + describeExpectation(expected_[i]) + " never came");
    return all;
}

// Cannot go below zero, since next_ moves on only after it was found to be inside expected_.
std::size_t ScriptedUser::pending() const { return expected_.size() - next_; }

}  // namespace win16
