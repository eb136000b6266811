// The user-interface seam: who acts on a dialog or answers a message box. A
// scripted user serves tests and the command's options; it never waits for input
// that cannot come, and never throws through driver code.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win16/resources.h"
#include "win16/types.h"

namespace win16 {

struct DialogState;

// A modal dialog as its user sees it and acts on it. Actions return false when they
// are refused: no such control, a hidden or disabled one, or a dialog that has ended.
class WIN16API DialogSession {
public:
    explicit DialogSession(DialogState& state) : state_(state) {}

    HWND window() const;
    WORD templateId() const;
    const DialogTemplate& dialogTemplate() const;
    std::string caption() const;
    bool ended() const;
    INT16 result() const;

    bool exists(INT16 id) const;
    std::string text(INT16 id) const;
    bool checked(INT16 id) const;
    bool enabled(INT16 id) const;
    bool visible(INT16 id) const;
    INT16 focusId() const;  // 0 when no control has the focus

    bool click(INT16 id);
    // Focuses the edit, replaces its text and sends EN_CHANGE.
    bool type(INT16 id, const std::string& text);
    bool focus(INT16 id);
    bool pressEnter();
    bool pressEscape();
    bool close();

private:
    DialogState& state_;
};

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    UINT style;
};

class WIN16API Ui {
public:
    virtual ~Ui() = default;
    // Acts on the dialog until it ends; a dialog still open afterwards is cancelled.
    virtual void runDialog(DialogSession& dialog) = 0;
    virtual INT16 messageBox(const MessageBoxRequest& request) = 0;
};

// The answer that cancels a box of this style: IDCANCEL where it has that button,
// IDNO for Yes/No, IDOK for an OK box, IDABORT for Abort/Retry/Ignore.
WIN16API INT16 cancelAnswer(UINT style);
// Whether `answer` is one of the buttons of the style.
WIN16API bool answerFits(UINT style, INT16 answer);

// The user in charge; with none set, every dialog and box is recorded as unexpected
// and cancelled.
WIN16API void setUi(Ui* ui);
WIN16API Ui* currentUi();

// What the built-in user of last resort (in charge while no ui is set) cancelled,
// e.g. "dialog 500 cancelled", "box Error E304: text answered 1".
WIN16API std::vector<std::string> unattendedEvents();
WIN16API void clearUnattendedEvents();

// Dialogs and boxes met in order, each expected by the script.
class WIN16API ScriptedUser : public Ui {
public:
    using DialogAction = std::function<void(DialogSession&)>;

    // The next dialog is template `templateId`; `act` works on it.
    ScriptedUser& expectDialog(WORD templateId, DialogAction act);
    // The next box; an unset criterion matches anything. `messageId` is the number
    // in a caption "Error E<id>".
    ScriptedUser& expectMessageBox(std::optional<WORD> messageId, std::optional<std::string> text,
                                   std::optional<UINT> style, INT16 answer);

    void runDialog(DialogSession& dialog) override;
    INT16 messageBox(const MessageBoxRequest& request) override;

    // Everything unexpected, and expectations never met.
    std::vector<std::string> failures() const;
    std::size_t pending() const;
    // The boxes and dialogs met so far, e.g. "dialog 500", "box Error E304: text".
    const std::vector<std::string>& seen() const { return seen_; }

private:
    struct Expectation {
        bool dialog;
        WORD templateId;
        DialogAction act;
        std::optional<WORD> messageId;
        std::optional<std::string> text;
        std::optional<UINT> style;
        INT16 answer;
    };
    std::vector<Expectation> expected_;
    std::size_t next_ = 0;
    std::vector<std::string> failures_;
    std::vector<std::string> seen_;
};

}  // namespace win16
