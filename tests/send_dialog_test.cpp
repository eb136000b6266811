// The Send dialog: the reference size and the record lengths offered, Start At in
// seconds or points through the host's number services, the range and its counts,
// don't-care fill for envelopes, and the kvx950 without allocation.
#include <optional>

#include "kit/send_kit.h"

namespace {

using win16::DialogSession;

constexpr UINT okStop = MB_OK | MB_ICONSTOP | MB_TASKMODAL;

// A test lays a waveform, scripts what the user does in dialog 600 and in the message boxes, and
// sends. Controls 505 to 507 choose REF1 to REF3, 601 all points and 602 those between the
// markers, 603 is don't-care fill, 604 holds Start At with 605 for seconds and 606 for points, 617
// shows the size, 618 is Allocate, and 619 to 625 are the lengths. send() returns 1 when the
// waveform went out and 0 when the user cancelled.
class SendDialog : public kit::SendBench {
protected:
    // Runs a send whose dialog `act` works on; the send's result.
    INT16 withDialog(win16::ScriptedUser::DialogAction act) {
        // The expectation must be set before the script takes effect, and the script holds for
        // this one send. A test that opens the dialog again sets up a second user of its own.
        user.expectDialog(600, std::move(act));
        kit::ScriptScope script(user);
        return send();
    }
    std::vector<bool> visibleLengths(DialogSession& dialog) const {
        std::vector<bool> visible;
        // Seven entries in the order of the controls: index 0 is 619, for 500 points, and index 4
        // is 623, for 15000.
        for (INT16 id = 619; id <= 625; ++id) visible.push_back(dialog.visible(id));
        return visible;
    }
    bool sent(const std::string& message) const {
        auto messages = afterTheDialog();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
};

TEST_F(SendDialog, TooSmallAMemoryOpensWithAllocateAndTheFirstLengthThatHoldsThePoints) {
    // Index 0 is REF1. Its 5000 points cannot hold the 10000 laid out below, so the dialog opens
    // with Allocate checked and the four lengths that are too short hidden.
    scope().settings().references[0].size = 5000;
    lay({.upper = kit::rampOf(10000)});
    withDialog([&](DialogSession& dialog) {
        EXPECT_EQ(dialog.text(617), "5000");
        EXPECT_TRUE(dialog.checked(618));
        EXPECT_EQ(visibleLengths(dialog), (std::vector<bool>{false, false, false, false, true, true, true}));
        EXPECT_TRUE(dialog.checked(623));  // 15000
        EXPECT_FALSE(dialog.checked(619));
        EXPECT_FALSE(dialog.checked(624));
        EXPECT_TRUE(dialog.checked(505));
        EXPECT_EQ(dialog.focusId(), 505);
        dialog.pressEscape();
    });
}

TEST_F(SendDialog, ALargeEnoughMemoryHidesTheLengthsUntilAllocateIsChecked) {
    scope().settings().references[0].size = 5000;
    lay({.upper = kit::rampOf(1000)});
    withDialog([&](DialogSession& dialog) {
        EXPECT_FALSE(dialog.checked(618));
        EXPECT_EQ(visibleLengths(dialog), std::vector<bool>(7, false));
        // Checking Allocate shows the lengths from 1000 on, since 500 cannot hold the 1000 points;
        // unchecking it hides all seven again.
        EXPECT_TRUE(dialog.click(618));
        EXPECT_TRUE(dialog.checked(618));
        EXPECT_EQ(visibleLengths(dialog), (std::vector<bool>{false, true, true, true, true, true, true}));
        EXPECT_TRUE(dialog.checked(620));  // 500 is hidden: the selection moved up to 1000
        EXPECT_TRUE(dialog.click(618));
        EXPECT_FALSE(dialog.checked(618));
        EXPECT_EQ(visibleLengths(dialog), std::vector<bool>(7, false));
        dialog.pressEscape();
    });
}

TEST_F(SendDialog, StartAtChangesUnitThroughTheHostsNumberText) {
    lay({.upper = kit::rampOf(1000), .sampleInterval = 1e-6});
    withDialog([](DialogSession& dialog) {
        EXPECT_TRUE(dialog.checked(606));
        EXPECT_EQ(dialog.text(604), "0");
        // With 1e-6 s between samples, point 1000 lies at 0.001 s.
        dialog.type(604, "1000");
        EXPECT_TRUE(dialog.click(605));
        EXPECT_TRUE(dialog.checked(605));
        EXPECT_FALSE(dialog.checked(606));
        EXPECT_EQ(dialog.text(604), "0.001");
        EXPECT_TRUE(dialog.click(605));  // the unit shown already: nothing changes
        EXPECT_EQ(dialog.text(604), "0.001");
        // 2.6u is 2.6e-6 s, which is 2.6 points and is shown as 3.
        dialog.type(604, "2.6u");
        EXPECT_TRUE(dialog.click(606));
        EXPECT_EQ(dialog.text(604), "3");
        dialog.pressEscape();
    });
}

// Kept as typed, shown rounded, sent truncated (point 2 is DATA:START 3).
TEST_F(SendDialog, AStartAtOf2Point6IsShownAs3StoredAs2Point6AndSentAsPoint2) {
    scope().settings().references[0].size = 5000;
    lay({.upper = kit::rampOf(1000)});
    // The points are numbered from 0 and DATA:START from 1, so 2.6 is cut to point 2 and sent as
    // 3. Rounding would give 4.
    ASSERT_EQ(withDialog([](DialogSession& dialog) {
                  dialog.type(604, "2.6");
                  dialog.pressEnter();
              }),
              1);
    EXPECT_TRUE(sent("data:target REF1;start 3;width 1;encdg ribi"));
    // The stored value is read from the settings block itself, because the dialog's text would
    // only show the rounded 3.
    EXPECT_DOUBLE_EQ(settingsBlock::startAt.get(GlobalLock(settingsBlockHandle())), 2.6);
    GlobalUnlock(settingsBlockHandle());
    win16::ScriptedUser second;
    second.expectDialog(600, [](DialogSession& dialog) {
        EXPECT_EQ(dialog.text(604), "3");
        dialog.pressEscape();
    });
    kit::ScriptScope script(second);
    EXPECT_EQ(send(), 0);
}

TEST_F(SendDialog, AnEmptyStartAtDisablesOkAndTheUnits) {
    lay({.upper = kit::rampOf(1000)});
    withDialog([](DialogSession& dialog) {
        EXPECT_TRUE(dialog.enabled(IDOK));
        // An empty field is neither a number to send nor one to convert to the other unit, so OK
        // and both unit buttons go off together, and a new number brings them back.
        dialog.type(604, "");
        EXPECT_FALSE(dialog.enabled(IDOK));
        EXPECT_FALSE(dialog.enabled(605));
        EXPECT_FALSE(dialog.enabled(606));
        dialog.type(604, "7");
        EXPECT_TRUE(dialog.enabled(IDOK));
        EXPECT_TRUE(dialog.enabled(605));
        EXPECT_TRUE(dialog.enabled(606));
        dialog.pressEscape();
    });
}

TEST_F(SendDialog, AStartAtThatIsNoNumberOrNegativeIsRefused) {
    lay({.upper = kit::rampOf(1000)});
    // Each text is refused for a different reason: no number at all, a negative one, and a number
    // with a letter after it, although the u of 2.6u is accepted as a unit prefix.
    for (const char* text : {"abc", "-1", "1.5x"}) {
        SCOPED_TRACE(text);
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(600, [&](DialogSession& dialog) {
            dialog.type(604, text);
            // The focus is moved away first, so finding it on 604 afterwards shows that the
            // refusal put it there.
            dialog.focus(505);
            EXPECT_TRUE(dialog.pressEnter());
            EXPECT_FALSE(dialog.ended());
            EXPECT_EQ(dialog.focusId(), 604);
            dialog.pressEscape();
        });
        caseUser.expectMessageBox(350, "Invalid number.", okStop, IDOK);
        kit::ScriptScope script(caseUser);
        EXPECT_EQ(send(), 0);
    }
}

// The chosen length must hold Start At plus the points; a larger one does.
TEST_F(SendDialog, ARecordLengthWithoutRoomForStartAtAndThePointsIsRefused) {
    lay({.upper = kit::rampOf(10000)});
    user.expectDialog(600, [](DialogSession& dialog) {
        EXPECT_TRUE(dialog.checked(623));
        // 6000 + 10000 = 16000 points do not fit the 15000 of control 623. The dialog stays open,
        // and with the 50000 of control 624 the same Start At passes.
        dialog.type(604, "6000");
        dialog.pressEnter();
        EXPECT_FALSE(dialog.ended());
        EXPECT_EQ(dialog.focusId(), 604);
        EXPECT_TRUE(dialog.click(624));
        dialog.pressEnter();
        EXPECT_TRUE(dialog.ended());
    });
    user.expectMessageBox(1105, "Number of points to send + Start At value exceeds Reference memory size.", okStop,
                          IDOK);
    kit::ScriptScope script(user);
    ASSERT_EQ(send(), 1);
    EXPECT_TRUE(sent("allocate:waveform:REF1 50000"));
    // Start At 6000 goes out as 6001, since DATA:START counts from 1.
    EXPECT_TRUE(sent("data:target REF1;start 6001;width 1;encdg ribi"));
}

// Without an answer to the size query the dialog stays as its template made it: the
// Start At field empty, so OK finds no number.
TEST_F(SendDialog, ASizeQueryWithoutAnswerLeavesTheDialogUnfilled) {
    lay({.upper = kit::rampOf(1000)});
    // The scope gets the query but sends nothing back, so the dialog has no size to work with.
    scope().faults().noReply.push_back("allocate:waveform:REF1?");
    // The box comes while the dialog initialises, before the user sees it.
    user.expectMessageBox(1106, "Cannot allocate reference Memory.", MB_RETRYCANCEL | MB_ICONSTOP | MB_TASKMODAL,
                          IDRETRY);
    user.expectDialog(600, [](DialogSession& dialog) {
        EXPECT_EQ(dialog.text(604), "");
        // Empty is not the same as "0", which the dialog shows for a reference that answers with
        // no memory.
        EXPECT_EQ(dialog.text(617), "");
        dialog.pressEnter();
        EXPECT_FALSE(dialog.ended());
        dialog.pressEscape();
    });
    user.expectMessageBox(350, "Invalid number.", okStop, IDOK);
    kit::ScriptScope script(user);
    EXPECT_EQ(send(), 0);
}

// Each reference is asked for its size; one too small offers the allocation from the
// first length on, one large enough leaves the choice as it was.
TEST_F(SendDialog, ChoosingAReferenceAsksForItsSize) {
    // Only REF1 gets memory here; REF2 answers with 0, so choosing it turns Allocate on.
    scope().settings().references[0].size = 50000;
    lay({.upper = kit::rampOf(10000)});
    user.expectDialog(600, [&](DialogSession& dialog) {
        EXPECT_EQ(dialog.text(617), "50000");
        EXPECT_FALSE(dialog.checked(618));
        EXPECT_TRUE(dialog.click(506));
        EXPECT_TRUE(dialog.checked(506));
        EXPECT_FALSE(dialog.checked(505));
        EXPECT_EQ(dialog.text(617), "0");
        EXPECT_TRUE(dialog.checked(618));
        EXPECT_EQ(visibleLengths(dialog), (std::vector<bool>{false, false, false, false, true, true, true}));
        EXPECT_TRUE(dialog.checked(623));
        EXPECT_TRUE(dialog.click(625));
        // REF1 is large enough for the points, yet Allocate and the length 625 chosen for REF2
        // stay as they are. Only a reference that is too small changes them.
        EXPECT_TRUE(dialog.click(505));
        EXPECT_EQ(dialog.text(617), "50000");
        EXPECT_TRUE(dialog.checked(618));
        EXPECT_TRUE(dialog.checked(625));
        // The query for REF3 is refused while the dialog is open, which brings up box 1106. The
        // user cancels it, and the size of REF1 stays in the field.
        tap->refuse("allocate:waveform:REF3?", 0);
        EXPECT_TRUE(dialog.click(507));
        EXPECT_EQ(dialog.text(617), "50000");  // the old size stays
        dialog.pressEscape();
    });
    user.expectMessageBox(1106, std::nullopt, MB_RETRYCANCEL | MB_ICONSTOP | MB_TASKMODAL, IDCANCEL);
    {
        kit::ScriptScope script(user);
        EXPECT_EQ(send(), 0);
    }
    auto& messages = tap->messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "allocate:waveform:REF2?"), 1);
    // REF1 is asked twice, once when the dialog opens and once when it is chosen again, so the
    // size is not remembered from the first answer.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "allocate:waveform:REF1?"), 2);
}

// The range buttons change the points the lengths are laid out for; a refused OK
// keeps the marker count for the next choice.
TEST_F(SendDialog, TheRangeDecidesThePointsTheLengthsMustHold) {
    // Both markers belong to the range: 2000 to 2999 is 1000 points.
    lay({.upper = kit::rampOf(10000), .firstMarker = 2000, .secondMarker = 2999});
    user.expectDialog(600, [&](DialogSession& dialog) {
        EXPECT_TRUE(dialog.checked(601));
        EXPECT_TRUE(dialog.checked(623));
        dialog.type(604, "9000");
        dialog.pressEnter();  // 9000 + 10000 points do not fit 15000
        // With 1000 points to hold, only the length 500 is hidden, and the 15000 chosen for the
        // whole waveform still fits.
        EXPECT_TRUE(dialog.click(602));
        EXPECT_TRUE(dialog.checked(602));
        EXPECT_EQ(visibleLengths(dialog), (std::vector<bool>{false, true, true, true, true, true, true}));
        EXPECT_TRUE(dialog.checked(623));  // a selection still shown stays
        // Choosing 1000 here sets up the next step: going back to all 10000 points hides that
        // length, so the selection has to move to 15000.
        EXPECT_TRUE(dialog.click(620));
        EXPECT_TRUE(dialog.click(601));
        EXPECT_EQ(visibleLengths(dialog), (std::vector<bool>{false, false, false, false, true, true, true}));
        EXPECT_TRUE(dialog.checked(623));  // 1000 was hidden: moved up
        EXPECT_TRUE(dialog.click(602));
        dialog.type(604, "0");
        dialog.pressEnter();
        EXPECT_TRUE(dialog.ended());
    });
    user.expectMessageBox(1105, std::nullopt, okStop, IDOK);
    kit::ScriptScope script(user);
    ASSERT_EQ(send(), 1);
    ASSERT_EQ(curves().size(), 1u);
    // The block header says that 4 digits follow and that they read 1000, which at one byte a
    // point are the 1000 points between the markers.
    EXPECT_EQ(curves()[0].substr(0, 12), "CURVE #41000");
    // The length is the one last selected, not the smallest that would hold the 1000 points.
    EXPECT_TRUE(sent("allocate:waveform:REF1 15000"));
}

TEST_F(SendDialog, EnvelopesOfferDontCareFillAndPlainWaveformsDoNot) {
    for (bool envelope : {false, true}) {
        SCOPED_TRACE(envelope ? "envelope" : "plain");
        kit::HostWaveform wave{.upper = kit::rampOf(1000)};
        if (envelope) wave.lower = kit::rampOf(1000, 5);
        lay(wave);
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(600, [&](DialogSession& dialog) {
            EXPECT_EQ(dialog.visible(603), envelope);
            // The caption follows the kind of waveform as the check box does: envelopes have both,
            // plain waveforms get the other wording and no box.
            EXPECT_EQ(dialog.text(607), envelope ? "Partial Envelope" : "Partial Waveform");
            dialog.pressEscape();
        });
        kit::ScriptScope script(caseUser);
        EXPECT_EQ(send(), 0);
    }
}

// The check box changes the choice at once: a cancelled dialog keeps it for the next.
TEST_F(SendDialog, DontCareFillChangesAtOnceAndOutlivesACancel) {
    lay({.upper = kit::rampOf(1000), .lower = kit::rampOf(1000, 5)});
    withDialog([](DialogSession& dialog) {
        EXPECT_FALSE(dialog.checked(603));
        // The click alone stores the choice; the Escape after it does not take it back, as the
        // second dialog shows.
        EXPECT_TRUE(dialog.click(603));
        EXPECT_TRUE(dialog.checked(603));
        dialog.pressEscape();
    });
    win16::ScriptedUser second;
    second.expectDialog(600, [](DialogSession& dialog) {
        EXPECT_TRUE(dialog.checked(603));
        dialog.pressEscape();
    });
    kit::ScriptScope script(second);
    EXPECT_EQ(send(), 0);
}

TEST_F(SendDialog, HelpAsksTheHostForTheSendKey) {
    lay({.upper = kit::rampOf(1000)});
    withDialog([](DialogSession& dialog) {
        EXPECT_TRUE(dialog.click(516));
        dialog.pressEscape();
    });
    EXPECT_EQ(helpRequests(), std::vector<std::string>{"910send"});
}

// The kvx950's references have one fixed size: no allocation controls, no size query.
class SendDialogWithoutAllocation : public kit::SendBench {
protected:
    SendDialogWithoutAllocation() : SendBench("kvx950") {}
};

// Start At 401 with 600 points needs 1001 and is refused, while 400 needs exactly 1000 and is
// sent, so the limit itself is allowed.
TEST_F(SendDialogWithoutAllocation, ShowsTheFixedSizeAndSendsWithoutAllocating) {
    lay({.upper = kit::rampOf(600)});
    user.expectDialog(600, [](DialogSession& dialog) {
        // The controls are missing from this dialog altogether, while the other fixture's dialog
        // only hides its length controls.
        for (INT16 id = 618; id <= 625; ++id) EXPECT_FALSE(dialog.exists(id)) << id;
        EXPECT_EQ(dialog.text(617), "1000");
        // Control 504 is REF2 in this dialog, as the message checked below shows; in the other
        // fixture REF2 is 506.
        EXPECT_TRUE(dialog.click(504));
        EXPECT_TRUE(dialog.checked(504));
        EXPECT_EQ(dialog.text(617), "1000");
        dialog.type(604, "401");
        dialog.pressEnter();  // 401 + 600 points exceed the 1000
        dialog.type(604, "400");
        dialog.pressEnter();
        EXPECT_TRUE(dialog.ended());
    });
    user.expectMessageBox(1105, std::nullopt, okStop, IDOK);
    kit::ScriptScope script(user);
    ASSERT_EQ(send(), 1);
    // All messages are searched, those sent while the dialog was open too, so a size query would
    // also fail the test.
    for (const auto& message : tap->messages) EXPECT_EQ(message.find("allocate"), std::string::npos) << message;
    auto after = afterTheDialog();
    EXPECT_NE(std::find(after.begin(), after.end(), "data:target REF2;start 401;width 1;encdg ribi"), after.end());
    const auto& levels = scope().settings().references[1].levels;
    const std::vector<int8_t> expected = kit::levelsOf(kit::rampOf(600));
    // The 600 levels are only a part of the reference's memory, so they are searched for as one
    // unbroken run. Their position is covered by the start of 401 checked above.
    EXPECT_NE(std::search(levels.begin(), levels.end(), expected.begin(), expected.end()), levels.end());
}

}  // namespace
