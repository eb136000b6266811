// Message boxes of the win16 substitute and the scripted user that answers them: the
// buttons of each style, answers that fit and answers that do not, and how the
// scripted user matches a box to what it expects.
#include <algorithm>
#include <stdexcept>

#include "kit/dialog_kit.h"

namespace {

using Strings = std::vector<std::string>;

// One row of the style table. `misfit` differs from `cancel` in each row, so a test can tell an
// answer that was replaced from one that was passed through; `fits` may equal `cancel`, as it must
// for a box with only an OK button.
struct StyleCase {
    UINT style;
    INT16 fits;
    INT16 misfit;
    INT16 cancel;
};

// The styles the drivers use, an answer that is one of their buttons, one that is not,
// and the answer that cancels them.
const StyleCase styleCases[] = {
    {0x0000, IDOK, IDYES, IDOK},          // OK
    {0x0010, IDOK, IDCANCEL, IDOK},       // OK, hand
    {0x0015, IDRETRY, IDOK, IDCANCEL},    // Retry/Cancel, hand
    {0x0020, IDOK, IDNO, IDOK},           // OK, question
    {0x0024, IDYES, IDCANCEL, IDNO},      // Yes/No, question
    {0x0025, IDCANCEL, IDYES, IDCANCEL},  // Retry/Cancel, question
    {0x2010, IDOK, IDRETRY, IDOK},        // OK, hand, task-modal
};

TEST(MessageBox, AnAnswerThatFitsTheStyleIsReturned) {
    for (const StyleCase& c : styleCases) {
        win16::ScriptedUser user;
        user.expectMessageBox(1100, "Error acquiring waveform.", c.style, c.fits);
        // The script is complete before the scope puts its user in charge. Tests that provoke
        // failures install their user with UiScope instead.
        kit::ScriptScope scope(user);
        EXPECT_EQ(MessageBox(0, "Error acquiring waveform.", "Error E1100", c.style), c.fits) << c.style;
        // The user is new for each style, so exactly one entry is expected, in the form "box
        // caption: text".
        EXPECT_EQ(user.seen(), Strings{"box Error E1100: Error acquiring waveform."});
    }
}

TEST(MessageBox, AnAnswerThatDoesNotFitIsAFailureAndTheBoxIsCancelled) {
    for (const StyleCase& c : styleCases) {
        win16::ScriptedUser user;
        // The text is left open with nullopt, so the answer is the only thing wrong with this
        // expectation. For style 0x0024 the script answers IDCANCEL, which Yes/No lacks, and
        // MessageBox must return IDNO.
        user.expectMessageBox(1100, std::nullopt, c.style, c.misfit);
        kit::UiScope scope(&user);
        EXPECT_EQ(MessageBox(0, "text", "Error E1100", c.style), c.cancel) << c.style;
        auto failures = user.failures();
        ASSERT_EQ(failures.size(), 1u) << c.style;
        EXPECT_NE(failures[0].find("is not a button of style"), std::string::npos) << failures[0];
        // The box did match, so its expectation is used up although the answer was refused. That
        // is why there is one failure above and no second one about a box that never came.
        EXPECT_EQ(user.pending(), 0u);
    }
}

// A user without a script: it gives the same answer to every box, or throws. With it the tests see
// what MessageBox itself does with an answer, apart from the checks of ScriptedUser.
class FixedUi : public win16::Ui {
public:
    explicit FixedUi(INT16 answer, bool throws = false) : answer_(answer), throws_(throws) {}
    void runDialog(win16::DialogSession&) override {}
    INT16 messageBox(const win16::MessageBoxRequest& request) override {
        // Recorded before the throw, so a request is kept even when no answer comes back.
        requests.push_back(request);
        if (throws_) throw std::runtime_error("no answer");
        return answer_;
    }
    std::vector<win16::MessageBoxRequest> requests;

private:
    INT16 answer_;
    bool throws_;
};

TEST(MessageBox, AnyUsersMisfitOrThrowingAnswerIsReplacedByTheCancelAnswer) {
    for (const StyleCase& c : styleCases) {
        // The IDOK of `throwing` is never returned. The rows whose cancel answer is another one
        // (0x0015, 0x0024, 0x0025) show that the result does not come from it.
        FixedUi misfit(c.misfit), throwing(IDOK, true), fitting(c.fits);
        {
            kit::UiScope scope(&misfit);
            EXPECT_EQ(MessageBox(0, "t", "c", c.style), c.cancel) << c.style;
        }
        {
            kit::UiScope scope(&throwing);
            EXPECT_EQ(MessageBox(0, "t", "c", c.style), c.cancel) << c.style;
        }
        {
            kit::UiScope scope(&fitting);
            EXPECT_EQ(MessageBox(0, "t", "c", c.style), c.fits) << c.style;
        }
        // The user is asked once per call, and the style reaches it whole, icon and modality bits
        // included.
        ASSERT_EQ(fitting.requests.size(), 1u);
        EXPECT_EQ(fitting.requests[0].style, c.style);
    }
}

TEST(MessageBox, TheOwnerIsNotUsedAndMissingTextsAreEmptyAndError) {
    FixedUi ui(IDOK);
    kit::UiScope scope(&ui);
    // This test creates no window, yet the box is still put to the user and its answer comes back
    // with 0x1234 as owner.
    EXPECT_EQ(MessageBox(0x1234, nullptr, nullptr, MB_OK), IDOK);
    ASSERT_EQ(ui.requests.size(), 1u);
    EXPECT_EQ(ui.requests[0].text, "");
    EXPECT_EQ(ui.requests[0].caption, "Error");
}

TEST(MessageBox, EveryButtonTypeHasItsButtonsAndItsCancelAnswer) {
    struct Case {
        UINT type;
        std::vector<INT16> buttons;
        INT16 cancel;
    };
    const Case cases[] = {
        {MB_OK, {IDOK}, IDOK},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
        {MB_YESNO, {IDYES, IDNO}, IDNO},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDCANCEL},
    };
    for (const Case& c : cases) {
        // Icon and modality bits must not change the buttons: MB_YESNO with MB_ICONHAND is 0x14
        // and still has just Yes and No.
        for (UINT extra : {UINT(0), MB_ICONHAND, UINT(MB_ICONQUESTION | MB_TASKMODAL)}) {
            UINT style = c.type | extra;
            EXPECT_EQ(win16::cancelAnswer(style), c.cancel) << style;
            // The button ids run from IDOK (1) to IDNO (7); 0 and 8 are the neighbours on either
            // side and must never fit.
            for (INT16 answer = 0; answer <= 8; ++answer) {
                bool isButton = std::find(c.buttons.begin(), c.buttons.end(), answer) != c.buttons.end();
                EXPECT_EQ(win16::answerFits(style, answer), isButton) << style << " answer " << answer;
            }
        }
    }
}

TEST(ScriptedUser, MatchesABoxByMessageIdTextAndStyleInOrder) {
    // A criterion left as nullopt is not compared. `caption` belongs to the box that is shown, the
    // three optional fields to the expectation.
    struct Case {
        const char* what;
        std::optional<WORD> messageId;
        std::optional<std::string> text;
        std::optional<UINT> style;
        const char* caption;
        bool matches;
    };
    // Each box has the text about 'a' and style 0x2010; only its caption varies. The id is looked
    // for in the caption as a whole number, so 304 matches "Error E304" but not "Error E3040".
    const Case cases[] = {
        {"all criteria", 304, "Waveform name 'a' already exists.", 0x2010, "Error E304", true},
        {"no criteria", std::nullopt, std::nullopt, std::nullopt, "anything", true},
        {"id only", 304, std::nullopt, std::nullopt, "Error E304", true},
        {"another id", 305, std::nullopt, std::nullopt, "Error E304", false},
        {"a longer number", 304, std::nullopt, std::nullopt, "Error E3040", false},
        {"no id in the caption", 304, std::nullopt, std::nullopt, "Warning", false},
        {"another text", std::nullopt, "Waveform name 'b' already exists.", std::nullopt, "Error E304", false},
        {"another style", std::nullopt, std::nullopt, 0x0010, "Error E304", false},
    };
    for (const Case& c : cases) {
        win16::ScriptedUser user;
        user.expectMessageBox(c.messageId, c.text, c.style, IDOK);
        kit::UiScope scope(&user);
        // IDOK comes back in either case, since it is both the scripted answer and the cancel
        // answer of style 0x2010. Whether the box matched shows only in the failures and the
        // pending count.
        EXPECT_EQ(MessageBox(0, "Waveform name 'a' already exists.", c.caption, 0x2010), IDOK) << c.what;
        EXPECT_EQ(user.failures().empty(), c.matches) << c.what;
        EXPECT_EQ(user.pending(), c.matches ? 0u : 1u) << c.what;
        if (!c.matches) {
            auto failures = user.failures();
            // A mismatch counts twice: once for the box nobody expected, once for the expectation
            // still waiting.
            ASSERT_EQ(failures.size(), 2u) << c.what;
            EXPECT_NE(failures[0].find(std::string("unexpected box ") + c.caption), std::string::npos) << failures[0];
            EXPECT_NE(failures[0].find("style 0x2010"), std::string::npos) << failures[0];
            EXPECT_NE(failures[1].find("never came"), std::string::npos) << failures[1];
        }
    }
}

TEST(ScriptedUser, ABoxWhereADialogIsExpectedIsUnexpected) {
    win16::ScriptedUser user;
    // The box expectation would fit the box below, but the dialog stands before it. The script is
    // not searched ahead, so both stay pending and the dialog's action never runs.
    user.expectDialog(700, [](win16::DialogSession& s) { s.pressEscape(); })
        .expectMessageBox(1104, std::nullopt, std::nullopt, IDYES);
    kit::UiScope scope(&user);
    // The scripted IDYES is not used; an unexpected box gets the cancel answer of its style, here
    // IDNO.
    EXPECT_EQ(MessageBox(0, "Slower?", "Error E1104", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(user.pending(), 2u);
    auto failures = user.failures();
    // The unexpected box comes first, then the pending expectations in script order.
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_NE(failures[0].find("next expected: dialog 700"), std::string::npos) << failures[0];
    EXPECT_EQ(failures[1], "expected dialog 700 never came");
    EXPECT_EQ(failures[2], "expected box Error E1104 answered IDYES (6) never came");
    EXPECT_EQ(user.seen(), Strings{"box Error E1104: Slower?"});
}

TEST(ScriptedUser, AnswersBoxesInTheOrderTheyWereExpected) {
    win16::ScriptedUser user;
    // Both expectations fit both boxes, and both answers are buttons of style 0x15, so only the
    // order decides which box gets IDRETRY.
    user.expectMessageBox(1100, std::nullopt, std::nullopt, IDRETRY)
        .expectMessageBox(1100, std::nullopt, std::nullopt, IDCANCEL);
    kit::ScriptScope scope(user);
    EXPECT_EQ(MessageBox(0, "Error acquiring waveform.", "Error E1100", 0x15), IDRETRY);
    EXPECT_EQ(user.pending(), 1u);
    EXPECT_EQ(MessageBox(0, "Error acquiring waveform.", "Error E1100", 0x15), IDCANCEL);
    EXPECT_EQ(user.pending(), 0u);
}

}  // namespace
