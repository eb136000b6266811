// The dialog manager of the win16 substitute: building dialogs from templates, the
// platform's rules for clicks, focus, notifications and keys, nesting, what happens
// to dialogs nobody expected, the misuse record, and the cursor.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "kit/dialog_kit.h"

namespace {

using kit::button;
using kit::disabled;
using kit::edit;
using kit::hidden;
using kit::label;
using kit::TestProcedure;
using win16::DialogSession;
using Strings = std::vector<std::string>;

// Drives the dialog manager with a fixed set of small templates and compares the exact order of
// the notifications each action causes. A test gives a TestProcedure its handlers, queues the
// actions for each expected dialog or box in a ScriptedUser, opens a scope on that user and calls
// run. DialogBox returns only once the dialog is over, so the scripted actions execute inside that
// call. Afterwards the procedure's log tells what reached the dialog procedure, and the user's
// record tells what appeared on screen and what went off script.
std::vector<DialogTemplate> testTemplates() {
    return {
        kit::dialogTemplate(100, "Buttons",
                            {
                                button(101, "Plain A", BS_RADIOBUTTON, WS_GROUP | WS_TABSTOP),
                                button(102, "Plain B", BS_RADIOBUTTON, 0),
                                button(103, "Auto A", BS_AUTORADIOBUTTON, WS_GROUP | WS_TABSTOP),
                                button(104, "Auto B", BS_AUTORADIOBUTTON, 0),
                                button(105, "Auto C", BS_AUTORADIOBUTTON, 0),
                                button(106, "Plain box", BS_CHECKBOX, WS_GROUP | WS_TABSTOP),
                                button(107, "Auto box", BS_AUTOCHECKBOX, WS_TABSTOP),
                                button(110, "Group", BS_GROUPBOX, WS_GROUP),
                                button(111, "Auto D", BS_AUTORADIOBUTTON, WS_TABSTOP),
                                button(1, "OK", BS_DEFPUSHBUTTON, WS_GROUP | WS_TABSTOP),
                                button(2, "Cancel", BS_PUSHBUTTON),
                            }),
        kit::dialogTemplate(200, "Focus",
                            {
                                label(201, "Name:"),
                                hidden(edit(205, "hidden")),
                                disabled(edit(206, "disabled")),
                                edit(202, "12345"),
                                edit(203),
                                button(204, "Apply", BS_PUSHBUTTON),
                                label(207, "right", SS_RIGHT),
                                label(208, "", SS_BLACKFRAME),
                                button(1, "OK", BS_DEFPUSHBUTTON),
                                button(2, "Cancel", BS_PUSHBUTTON),
                            }),
        kit::dialogTemplate(210, "Own default",
                            {
                                edit(211),
                                button(1000, "&Ok", BS_DEFPUSHBUTTON),
                                button(1, "Recompute", BS_PUSHBUTTON),
                                button(2, "Cancel", BS_PUSHBUTTON),
                            }),
        kit::dialogTemplate(300, "No default",
                            {edit(301), button(1, "OK", BS_PUSHBUTTON), button(2, "Cancel", BS_PUSHBUTTON)}),
        kit::dialogTemplate(400, "Disabled default",
                            {edit(401), disabled(button(402, "Go", BS_DEFPUSHBUTTON)),
                             button(2, "Cancel", BS_PUSHBUTTON)}),
        kit::dialogTemplate(500, "Inner",
                            {edit(501), button(1, "OK", BS_DEFPUSHBUTTON), button(2, "Cancel", BS_PUSHBUTTON)}),
        kit::dialogTemplate(600, "Odd class", {{601, "LISTBOX", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50}}),
        kit::dialogTemplate(610, "Class letter case",
                            {{611, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 60, 12},
                             {612, "bUTTON", "Box", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 50, 14},
                             {613, "static", "Label", WS_CHILD | WS_VISIBLE, 0, 0, 40, 8}}),
        kit::dialogTemplate(620, "Longer class", {{621, "EDITS", "", WS_CHILD | WS_VISIBLE, 0, 0, 60, 12}}),
        kit::dialogTemplate(630, "Shorter class", {{631, "EDI", "", WS_CHILD | WS_VISIBLE, 0, 0, 60, 12}}),
    };
}

class DialogManager : public ::testing::Test {
protected:
    // The window count is taken before the test opens anything, so TearDown can tell a leaked
    // window from one that was already there.
    void SetUp() override {
        ASSERT_GE(module.instance, 32);
        windowsBefore = win16::windowCount();
    }
    void TearDown() override {
        EXPECT_EQ(win16::windowCount(), windowsBefore) << "the test left windows behind";
        // The fault switch is program-wide. Resetting it here covers a test that stops before its
        // own reset, which would otherwise make DialogBox fail in later tests.
        win16::setDialogBoxFails(false);
    }

    // Gives the value passed to EndDialog, or -1 when the dialog could not be created or never
    // ended itself.
    INT16 run(WORD templateId, TestProcedure& procedure, HWND owner = 0) {
        return DialogBox(module.instance, MAKEINTRESOURCE(templateId), owner, procedure.proc());
    }

    // Registered while the fixture is constructed, so the instance is ready when SetUp checks it.
    kit::DialogModule module{testTemplates()};
    std::size_t windowsBefore = 0;
};

TEST_F(DialogManager, PlainButtonsDoNotCheckThemselvesAutomaticOnesDoWithinTheirGroup) {
    TestProcedure procedure;
    procedure.onInit = [](HWND dialog) {
        // Checks 105 and clears 103 and 104, so that the later click on 103 has a checked
        // neighbour to clear.
        CheckRadioButton(dialog, 103, 105, 105);
        return TRUE;
    };
    procedure.onCommand = [](HWND dialog, WORD id, WORD code) {
        if (id == 102 && code == BN_CLICKED) {  // the driver's way with a plain radio button
            CheckRadioButton(dialog, 101, 102, 102);
            return TRUE;
        }
        return TestProcedure::defaultCommand(dialog, id, code);
    };
    win16::ScriptedUser user;
    user.expectDialog(100, [](DialogSession& s) {
        EXPECT_TRUE(s.checked(105));
        EXPECT_TRUE(s.click(101));
        EXPECT_FALSE(s.checked(101)) << "a plain radio button checks itself";
        EXPECT_TRUE(s.click(102));
        EXPECT_TRUE(s.checked(102));  // the procedure checked it
        EXPECT_FALSE(s.checked(101));

        EXPECT_TRUE(s.click(103));
        EXPECT_TRUE(s.checked(103));
        EXPECT_FALSE(s.checked(104));
        EXPECT_FALSE(s.checked(105)) << "the group's other automatic button stays checked";
        EXPECT_TRUE(s.checked(102)) << "another group changed";
        EXPECT_EQ(SendDlgItemMessage(s.window(), 103, BM_GETCHECK, 0, 0), 1);

        EXPECT_TRUE(s.click(111));  // behind the group box, which starts a new group
        EXPECT_TRUE(s.checked(111));
        EXPECT_TRUE(s.checked(103));

        EXPECT_TRUE(s.click(106));
        EXPECT_FALSE(s.checked(106)) << "a plain check box checks itself";
        EXPECT_TRUE(s.click(107));
        EXPECT_TRUE(s.checked(107));
        EXPECT_TRUE(s.click(107));
        EXPECT_FALSE(s.checked(107));
        // The box is checked from code first, because a click that does nothing can only be told
        // from one that unchecks when the box starts out checked.
        CheckDlgButton(s.window(), 106, 1);
        EXPECT_EQ(IsDlgButtonChecked(s.window(), 106), 1u);
        EXPECT_TRUE(s.click(106));
        EXPECT_TRUE(s.checked(106)) << "a plain check box unchecks itself";

        EXPECT_TRUE(s.pressEnter());
    });
    {
        kit::ScriptScope scope(user);
        EXPECT_EQ(run(100, procedure), IDOK);
    }
    // One entry per click, whether or not the button changed its own state. CheckRadioButton and
    // CheckDlgButton change the state without a notification, so they leave no entry.
    EXPECT_EQ(procedure.log, (Strings{"init focus=101", "101 clicked", "102 clicked", "103 clicked", "111 clicked",
                                      "106 clicked", "107 clicked", "107 clicked", "106 clicked", "1 clicked"}));
}

TEST_F(DialogManager, AClickMovesTheFocusBeforeBnClicked) {
    TestProcedure procedure;
    win16::ScriptedUser user;
    user.expectDialog(200, [&](DialogSession& s) {
        // 202 is the first control able to take the focus: 201 is a static, 205 is hidden and 206
        // is disabled, though all three stand before it in the template.
        EXPECT_EQ(s.focusId(), 202);
        EXPECT_TRUE(s.type(202, "abc"));
        EXPECT_EQ(s.text(202), "abc");
        // The dashes split the log by action, so that each group of notifications can be matched
        // to the step that caused it.
        procedure.note("-");
        EXPECT_TRUE(s.click(204));
        EXPECT_EQ(s.focusId(), 204);
        EXPECT_EQ(GetFocus(), GetDlgItem(s.window(), 204));
        procedure.note("-");
        EXPECT_TRUE(s.click(203));  // a click into an edit only focuses it
        // Typing into an edit without the focus moves the focus there first: 203 hears killfocus,
        // 202 hears setfocus, and only then comes the change.
        EXPECT_TRUE(s.type(202, "xyz"));
        procedure.note("-");
        EXPECT_TRUE(s.pressEscape());
    });
    {
        kit::ScriptScope scope(user);
        EXPECT_EQ(run(200, procedure), IDCANCEL);
    }
    // Escape at the end adds only "2 clicked": it sends Cancel without moving the focus there, so
    // 202 hears no killfocus.
    EXPECT_EQ(procedure.log, (Strings{"init focus=202", "202 setfocus", "202 change", "-", "202 killfocus",
                                      "204 clicked", "-", "203 setfocus", "203 killfocus", "202 setfocus",
                                      "202 change", "-", "2 clicked"}));
}

TEST_F(DialogManager, AClickIsLostWhenTheProcedureTakesTheFocusBack) {
    TestProcedure procedure;
    procedure.onCommand = [](HWND dialog, WORD id, WORD code) {
        // The killfocus arrives before the button is pressed. Taking the focus back at this point
        // leaves the button without it, and the manager drops the click.
        if (id == 202 && code == EN_KILLFOCUS) {  // validation that keeps the user in the field
            SetFocus(GetDlgItem(dialog, 202));
            return TRUE;
        }
        return TestProcedure::defaultCommand(dialog, id, code);
    };
    win16::ScriptedUser user;
    user.expectDialog(200, [](DialogSession& s) {
        EXPECT_FALSE(s.click(204));
        EXPECT_EQ(s.focusId(), 202);
        EXPECT_TRUE(s.pressEscape());
    });
    {
        kit::ScriptScope scope(user);
        EXPECT_EQ(run(200, procedure), IDCANCEL);
    }
    // There is no "204 clicked". The killfocus stands before the setfocus it provoked because
    // TestProcedure logs a notification before it calls the handler.
    EXPECT_EQ(procedure.log,
              (Strings{"init focus=202", "202 setfocus", "202 killfocus", "202 setfocus", "2 clicked"}));
}

TEST_F(DialogManager, SetFocusAndSetDlgItemTextNotifyAtOnceAlsoDuringInitDialog) {
    TestProcedure procedure;
    procedure.onInit = [&](HWND dialog) {
        // The change notification reaches the procedure inside this call, so "203 change" is
        // logged ahead of "text set". A handler must therefore be ready for notifications before
        // its WM_INITDIALOG work is finished.
        SetDlgItemText(dialog, 203, "0.5");
        procedure.note("text set");
        // SetFocus returns the window that had the focus before; nothing has it yet during
        // WM_INITDIALOG, hence 0.
        EXPECT_EQ(SetFocus(GetDlgItem(dialog, 203)), 0);
        procedure.note("focus set");
        // FALSE tells the manager to leave the focus on 203. With TRUE it would move it to 202.
        return FALSE;
    };
    win16::ScriptedUser user;
    user.expectDialog(200, [&](DialogSession& s) {
        EXPECT_EQ(s.focusId(), 203);
        EXPECT_EQ(s.text(203), "0.5");
        HWND dialog = s.window();
        EXPECT_EQ(SetFocus(GetDlgItem(dialog, 202)), GetDlgItem(dialog, 203));
        procedure.note("focus moved");
        SetWindowText(GetDlgItem(dialog, 202), "7");
        procedure.note("window text set");
        EXPECT_EQ(SetFocus(GetDlgItem(dialog, 204)), GetDlgItem(dialog, 202));  // a button hears nothing
        SetWindowText(dialog, "Renamed");
        EXPECT_EQ(s.caption(), "Renamed");
        // Room for three characters and the NUL: "Renamed" is cut to "Ren", and the returned
        // length of 3 leaves the NUL out.
        char caption[4];
        EXPECT_EQ(GetWindowText(dialog, caption, sizeof caption), 3);
        EXPECT_STREQ(caption, "Ren");
        EXPECT_TRUE(s.close());
    });
    {
        kit::ScriptScope scope(user);
        EXPECT_EQ(run(200, procedure), IDCANCEL);
    }
    EXPECT_EQ(procedure.log, (Strings{"init focus=202", "203 change", "text set", "203 setfocus", "focus set",
                                      "203 killfocus", "202 setfocus", "focus moved", "202 change",
                                      "window text set", "202 killfocus", "2 clicked"}));
}

TEST_F(DialogManager, InitDialogReturningTrueFocusesTheFirstTabStopFalseKeepsTheProceduresFocus) {
    struct Case {
        BOOL initResult;
        INT16 focus;
        Strings log;
    };
    // The procedure focuses 203 in both cases. After TRUE the manager moves on to 202, the first
    // tab stop, which adds a killfocus and a second setfocus; after FALSE nothing more happens.
    const Case cases[] = {
        {TRUE, 202, {"init focus=202", "203 setfocus", "203 killfocus", "202 setfocus"}},
        {FALSE, 203, {"init focus=202", "203 setfocus"}},
    };
    for (const Case& c : cases) {
        TestProcedure procedure;
        procedure.onInit = [&](HWND dialog) {
            SetFocus(GetDlgItem(dialog, 203));
            return c.initResult;
        };
        win16::ScriptedUser user;
        user.expectDialog(200, [&](DialogSession& s) {
            EXPECT_EQ(s.focusId(), c.focus);
            if (c.initResult) {  // the manager selects the whole text of the edit it focuses
                // EM_GETSEL packs the start in the low word and the end in the high word. The
                // template gives 202 the text "12345", so a full selection runs from 0 to 5.
                EXPECT_EQ(SendDlgItemMessage(s.window(), 202, EM_GETSEL, 0, 0), MAKELONG(0, 5));
            }
            s.pressEscape();
        });
        kit::ScriptScope scope(user);
        EXPECT_EQ(run(200, procedure), IDCANCEL);
        // Escape ends both cases with the same entry. Removing it leaves the part that depends on
        // the result of WM_INITDIALOG.
        procedure.log.pop_back();  // "2 clicked"
        EXPECT_EQ(procedure.log, c.log) << "WM_INITDIALOG returned " << c.initResult;
    }
}

TEST_F(DialogManager, EnterSendsTheDefaultButtonEscapeAndCloseSendCancel) {
    struct Case {
        const char* what;
        WORD templateId;
        std::function<void(DialogSession&)> act;
        INT16 result;
        std::string lastMessage;
    };
    // Template 210 has a button with id 1 that is not the default, so its case shows that Enter
    // follows the default style and not the id. Without a default button Enter falls back to IDOK.
    // A disabled default button makes Enter do nothing, and the case needs Escape to end the
    // dialog.
    const Case cases[] = {
        {"Enter, default button 1000", 210, [](DialogSession& s) { EXPECT_TRUE(s.pressEnter()); }, 1000,
         "1000 clicked"},
        {"Enter, no default button", 300, [](DialogSession& s) { EXPECT_TRUE(s.pressEnter()); }, IDOK, "1 clicked"},
        {"Enter, default button disabled", 400,
         [](DialogSession& s) {
             EXPECT_FALSE(s.pressEnter());
             EXPECT_TRUE(s.pressEscape());
         },
         IDCANCEL, "2 clicked"},
        {"Escape", 200, [](DialogSession& s) { EXPECT_TRUE(s.pressEscape()); }, IDCANCEL, "2 clicked"},
        {"close", 200, [](DialogSession& s) { EXPECT_TRUE(s.close()); }, IDCANCEL, "2 clicked"},
        {"close while Cancel is disabled", 200,
         [](DialogSession& s) {
             // EnableWindow returns whether the window was disabled before, so FALSE means that
             // Cancel was enabled until now. After this, close is refused, yet Escape still gets
             // through and ends the dialog.
             EXPECT_EQ(EnableWindow(GetDlgItem(s.window(), IDCANCEL), FALSE), FALSE);
             EXPECT_FALSE(s.close());
             EXPECT_TRUE(s.pressEscape());
         },
         IDCANCEL, "2 clicked"},
    };
    for (const Case& c : cases) {
        TestProcedure procedure;
        procedure.onCommand = [](HWND dialog, WORD id, WORD code) {
            // The default handler is not relied on for id 1000; ending with the id as the result
            // lets the table tell this button from IDOK.
            if (id == 1000) {
                EndDialog(dialog, 1000);
                return TRUE;
            }
            return TestProcedure::defaultCommand(dialog, id, code);
        };
        win16::ScriptedUser user;
        user.expectDialog(c.templateId, c.act);
        kit::ScriptScope scope(user);
        EXPECT_EQ(run(c.templateId, procedure), c.result) << c.what;
        EXPECT_EQ(procedure.log.back(), c.lastMessage) << c.what;
        // A count of one matters in the cases with two actions: it shows that the refused key or
        // close sent nothing, and only the Escape after it did.
        EXPECT_EQ(std::count(procedure.log.begin(), procedure.log.end(), c.lastMessage), 1) << c.what;
    }
}

TEST_F(DialogManager, ActionsOnHiddenOrDisabledControlsAreRefused) {
    TestProcedure procedure;
    win16::ScriptedUser user;
    user.expectDialog(200, [&](DialogSession& s) {
        HWND dialog = s.window();
        // Remembers the log length so that the refused actions below can be shown to add no
        // notification at all, not even a focus change.
        std::size_t logged = procedure.log.size();
        EXPECT_FALSE(s.visible(205));
        EXPECT_FALSE(s.enabled(206));
        // One hidden control, one disabled control and one id that the dialog does not have; all
        // three actions are refused for each.
        for (INT16 id : {205, 206, 999}) {
            EXPECT_FALSE(s.click(id)) << id;
            EXPECT_FALSE(s.type(id, "x")) << id;
            EXPECT_FALSE(s.focus(id)) << id;
        }
        EXPECT_FALSE(s.click(201)) << "a static";
        EXPECT_FALSE(s.click(207)) << "a static";
        EXPECT_FALSE(s.type(204, "x")) << "typing into a button";
        EXPECT_EQ(s.text(205), "hidden");
        EXPECT_EQ(procedure.log.size(), logged) << "a refused action reached the procedure";

        // ShowWindow returns whether the window was visible before, so FALSE here means it was
        // hidden. EnableWindow below answers in the opposite sense: its TRUE means the control was
        // disabled.
        EXPECT_EQ(ShowWindow(GetDlgItem(dialog, 205), SW_SHOW), FALSE);
        EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, 205)), TRUE);
        // Once shown, 205 behaves like any other edit: 202 loses the focus, 205 gains it, and the
        // change follows.
        EXPECT_TRUE(s.type(205, "shown"));
        EXPECT_EQ(EnableWindow(GetDlgItem(dialog, 206), TRUE), TRUE);
        EXPECT_TRUE(s.focus(206));
        EXPECT_EQ(ShowWindow(GetDlgItem(dialog, 204), SW_HIDE), TRUE);
        EXPECT_FALSE(s.click(204));
        EXPECT_EQ(EnableWindow(GetDlgItem(dialog, 1), FALSE), FALSE);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(dialog, 1)), FALSE);
        EXPECT_FALSE(s.click(1));
        EXPECT_FALSE(s.pressEnter()) << "the default button is disabled";

        EXPECT_TRUE(s.click(2));
        // EndDialog has been called, but the session can still be asked for its result. Further
        // actions are refused, since no user could reach the dialog any more.
        EXPECT_TRUE(s.ended());
        EXPECT_EQ(s.result(), IDCANCEL);
        EXPECT_FALSE(s.click(203)) << "the dialog has ended";
        EXPECT_FALSE(s.pressEscape());
    });
    {
        kit::ScriptScope scope(user);
        EXPECT_EQ(run(200, procedure), IDCANCEL);
    }
    EXPECT_EQ(procedure.log, (Strings{"init focus=202", "202 setfocus", "202 killfocus", "205 setfocus", "205 change",
                                      "205 killfocus", "206 setfocus", "206 killfocus", "2 clicked"}));
}

TEST_F(DialogManager, GroupBoxesAreRefused) {
    TestProcedure procedure;
    win16::ScriptedUser user;
    user.expectDialog(100, [](DialogSession& s) {
        // Template 100 has 110 as a group box, which is of the button class but only draws a
        // frame. It takes neither a click nor the focus, although it is visible and enabled.
        EXPECT_FALSE(s.click(110));
        EXPECT_FALSE(s.focus(110));
        s.pressEscape();
    });
    kit::ScriptScope scope(user);
    EXPECT_EQ(run(100, procedure), IDCANCEL);
}

TEST_F(DialogManager, AMessageBoxOpenedDuringInitDialogWorks) {
    TestProcedure procedure;
    // The box opens inside WM_INITDIALOG, before the manager sets the focus. That is why the log
    // has "box answered 1" ahead of "501 setfocus".
    procedure.onInit = [&](HWND dialog) {
        INT16 answer = MessageBox(dialog, "Invalid number.", "Error E350", MB_ICONHAND | MB_TASKMODAL);
        procedure.note("box answered " + std::to_string(answer));
        return TRUE;
    };
    win16::ScriptedUser user;
    // The box comes first in the script although the dialog already exists: the user's turn at the
    // dialog starts only after WM_INITDIALOG has returned.
    user.expectMessageBox(350, "Invalid number.", MB_ICONHAND | MB_TASKMODAL, IDOK)
        .expectDialog(500, [](DialogSession& s) { s.pressEnter(); });
    {
        kit::ScriptScope scope(user);
        EXPECT_EQ(run(500, procedure), IDOK);
    }
    EXPECT_EQ(user.seen(), (Strings{"box Error E350: Invalid number.", "dialog 500"}));
    EXPECT_EQ(procedure.log, (Strings{"init focus=501", "box answered 1", "501 setfocus", "1 clicked"}));
}

TEST_F(DialogManager, DialogsNestFromACommandAndFromInitDialog) {
    for (bool fromInit : {false, true}) {
        TestProcedure outer, inner;
        HWND innerWindow = 0;
        // Keeps the inner window's handle so that the outer dialog's actions can check, after the
        // inner call has returned, that the window is gone.
        inner.onInit = [&](HWND dialog) {
            innerWindow = dialog;
            return TRUE;
        };
        // Opens the inner dialog with the outer one as owner and does not return until it has
        // ended, so the note follows everything the inner dialog did.
        auto openInner = [&](HWND dialog) {
            INT16 result = DialogBox(module.instance, MAKEINTRESOURCE(500), dialog, inner.proc());
            outer.note("inner gave " + std::to_string(result));
        };
        outer.onInit = [&](HWND dialog) {
            if (fromInit) openInner(dialog);
            return TRUE;
        };
        outer.onCommand = [&](HWND dialog, WORD id, WORD code) {
            if (id == 204 && code == BN_CLICKED) {
                openInner(dialog);
                return TRUE;
            }
            return TestProcedure::defaultCommand(dialog, id, code);
        };
        win16::ScriptedUser user;
        auto innerAct = [&](DialogSession& s) {
            EXPECT_EQ(GetFocus(), GetDlgItem(s.window(), 501));
            EXPECT_TRUE(s.type(501, "inner"));
            EXPECT_TRUE(s.pressEnter());
        };
        auto outerAct = [&](DialogSession& s) {
            if (!fromInit) {
                EXPECT_TRUE(s.click(204));
            }
            EXPECT_FALSE(IsWindow(innerWindow)) << "the inner dialog's window outlived it";
            // The bool counts as 0 or 1. From a command the focus returns to button 204, which was
            // clicked; from WM_INITDIALOG it is 204 - 2 = 202, the first tab stop, set after the
            // inner dialog had closed.
            EXPECT_EQ(GetFocus(), GetDlgItem(s.window(), 204 - 2 * fromInit));
            EXPECT_TRUE(s.pressEnter());
        };
        // The script follows the order in which dialogs reach the user. Opened from WM_INITDIALOG,
        // the inner one is finished before the user gets the outer one; opened by a click, it
        // appears while the outer actions are still running.
        if (fromInit) user.expectDialog(500, innerAct).expectDialog(200, outerAct);
        else user.expectDialog(200, outerAct).expectDialog(500, innerAct);
        {
            kit::ScriptScope scope(user);
            EXPECT_EQ(run(200, outer), IDOK);
        }
        EXPECT_EQ(inner.log, (Strings{"init focus=501", "501 setfocus", "501 change", "1 clicked"}));
        // In the first log the inner result precedes "202 setfocus", because the manager waits for
        // WM_INITDIALOG to return before it sets the focus. In the second it follows the click
        // that opened the dialog, and no new setfocus is logged, since the focus comes back to a
        // button.
        const Strings outerLog = fromInit ? Strings{"init focus=202", "inner gave 1", "202 setfocus", "1 clicked"}
                                          : Strings{"init focus=202", "202 setfocus", "202 killfocus", "204 clicked",
                                                    "inner gave 1", "1 clicked"};
        EXPECT_EQ(outer.log, outerLog) << (fromInit ? "from WM_INITDIALOG" : "from a command");
    }
}

TEST_F(DialogManager, EndDialogDuringInitDialogReturnsAtOnce) {
    TestProcedure procedure;
    procedure.onInit = [](HWND dialog) {
        // The result 42 becomes the return value of DialogBox. The manager then skips the initial
        // focus as well, so the log holds nothing but the init entry.
        EndDialog(dialog, 42);
        return TRUE;
    };
    win16::ScriptedUser user;  // expects nothing: the user never sees the dialog
    kit::ScriptScope scope(user);
    EXPECT_EQ(run(200, procedure), 42);
    EXPECT_EQ(procedure.log, Strings{"init focus=202"});
}

TEST_F(DialogManager, AMissingTemplateOrTheFaultSwitchGivesMinusOne) {
    TestProcedure procedure;
    // A missing template is an ordinary failure, as is the fault switch below: both give -1
    // without an entry in the misuse record, which is compared further down.
    EXPECT_EQ(run(999, procedure), -1);
    win16::setDialogBoxFails(true);
    EXPECT_EQ(run(200, procedure), -1);
    win16::setDialogBoxFails(false);
    EXPECT_TRUE(procedure.log.empty());

    // Template 600 holds a control of a class the manager does not know, and the call after it
    // uses an instance that was never registered. Both also give -1 but are recorded, and in no
    // case does the procedure receive a message.
    EXPECT_EQ(run(600, procedure), -1);
    EXPECT_EQ(DialogBox(0x9FFF, MAKEINTRESOURCE(200), 0, procedure.proc()), -1);
    kit::expectMisuse({"LISTBOX", "DialogBox"});
    EXPECT_TRUE(procedure.log.empty());
}

TEST_F(DialogManager, AClassIsKnownInAnyLetterCaseButOnlyByItsWholeName) {
    TestProcedure procedure;
    UINT checked = 0;
    char text[8] = "";
    // Each control is used in a way that only its proper class supports: the button keeps a check
    // mark, and the edit takes text and notifies its parent of the change.
    procedure.onInit = [&](HWND dialog) {
        CheckDlgButton(dialog, 612, 1);
        checked = IsDlgButtonChecked(dialog, 612);
        SetDlgItemText(dialog, 611, "typed");
        GetDlgItemText(dialog, 611, text, sizeof text);
        EndDialog(dialog, 7);
        return TRUE;
    };
    EXPECT_EQ(run(610, procedure), 7);
    EXPECT_EQ(checked, 1u);
    EXPECT_STREQ(text, "typed");
    EXPECT_NE(std::find(procedure.log.begin(), procedure.log.end(), "611 change"), procedure.log.end());
    kit::expectMisuse({});

    TestProcedure refused;
    // "EDITS" begins with a known class name and "EDI" is the beginning of one, so a comparison
    // that stopped at the shorter length would accept either.
    EXPECT_EQ(run(620, refused), -1);
    EXPECT_EQ(run(630, refused), -1);
    kit::expectMisuse({"\"EDITS\"", "\"EDI\""});
    EXPECT_TRUE(refused.log.empty());
}

TEST_F(DialogManager, AnUnexpectedDialogFailsTheScriptAndStillReturns) {
    win16::ScriptedUser user;
    // This box never comes. It stays at the head of the script, so both dialogs below are
    // unexpected and the failure text can name what was due instead.
    user.expectMessageBox(304, std::nullopt, std::nullopt, IDOK);
    kit::UiScope scope(&user);

    TestProcedure cancels;
    EXPECT_EQ(run(200, cancels), IDCANCEL);
    EXPECT_EQ(cancels.log.back(), "2 clicked");

    TestProcedure ignoresCancel;
    // Returning FALSE without calling EndDialog leaves the dialog open even after Cancel has been
    // sent. The manager must then give it up, and the caller sees -1 instead of waiting forever.
    ignoresCancel.onCommand = [](HWND, WORD, WORD) { return FALSE; };
    EXPECT_EQ(run(300, ignoresCancel), -1);

    auto failures = user.failures();
    // Two failures for the unexpected dialogs and one for the box still outstanding. An unexpected
    // dialog does not use up an expectation, so pending stays at 1.
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_NE(failures[0].find("unexpected dialog 200"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("next expected: box Error E304"), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("unexpected dialog 300"), std::string::npos) << failures[1];
    EXPECT_NE(failures[2].find("box Error E304"), std::string::npos) << failures[2];
    EXPECT_NE(failures[2].find("never came"), std::string::npos) << failures[2];
    EXPECT_EQ(user.pending(), 1u);
    EXPECT_EQ(user.seen(), (Strings{"dialog 200", "dialog 300"}));
}

TEST_F(DialogManager, ADialogLeftOpenByTheActionIsCancelled) {
    win16::ScriptedUser user;
    // The three scripts are taken in order by the three runs below. The first two return with the
    // dialog still open, and the last throws before doing anything to it.
    user.expectDialog(200, [](DialogSession& s) { s.type(202, "left"); })
        .expectDialog(200, [](DialogSession& s) { s.type(202, "left"); })
        .expectDialog(200, [](DialogSession&) { throw std::runtime_error("boom"); });
    kit::UiScope scope(&user);

    TestProcedure cancels;
    EXPECT_EQ(run(200, cancels), IDCANCEL);
    EXPECT_EQ(cancels.log.back(), "2 clicked");

    TestProcedure ignoresCancel;  // Escape and the manager's cancel both go unheard
    ignoresCancel.onCommand = [](HWND, WORD, WORD) { return FALSE; };
    EXPECT_EQ(run(200, ignoresCancel), -1);
    EXPECT_EQ(std::count(ignoresCancel.log.begin(), ignoresCancel.log.end(), "2 clicked"), 2);

    TestProcedure third;
    // The exception does not escape through DialogBox. It is recorded, the dialog is cancelled
    // like the others, and the caller gets an ordinary IDCANCEL.
    EXPECT_EQ(run(200, third), IDCANCEL);

    auto failures = user.failures();
    // The first two runs give one failure each, and the third gives two: the exception's text, and
    // the dialog that was left open because of it.
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_NE(failures[0].find("dialog 200 left open"), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("dialog 200 left open"), std::string::npos) << failures[1];
    EXPECT_NE(failures[2].find("boom"), std::string::npos) << failures[2];
    EXPECT_NE(failures[3].find("dialog 200 left open"), std::string::npos) << failures[3];
}

TEST_F(DialogManager, WithNoUserEveryDialogAndBoxIsCancelledAndListed) {
    // The list is shared by the whole program, so entries from earlier work must go before the
    // exact comparison below.
    win16::clearUnattendedEvents();
    TestProcedure cancels;
    EXPECT_EQ(run(200, cancels), IDCANCEL);
    TestProcedure ignoresCancel;
    ignoresCancel.onCommand = [](HWND, WORD, WORD) { return FALSE; };
    EXPECT_EQ(run(500, ignoresCancel), -1);
    // No scope is open, so nobody answers. A box with a Cancel button is answered IDCANCEL, which
    // is 2; the Yes/No box below has none and gets IDNO, which is 7.
    EXPECT_EQ(MessageBox(0, "Retry?", "Error E1100", MB_RETRYCANCEL | MB_ICONHAND), IDCANCEL);
    EXPECT_EQ(MessageBox(0, "Slower?", "Error E1104", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(win16::unattendedEvents(),
              (Strings{"dialog 200 cancelled", "dialog 500 cancelled", "box Error E1100: Retry? answered 2",
                       "box Error E1104: Slower? answered 7"}));
    win16::clearUnattendedEvents();
    EXPECT_TRUE(win16::unattendedEvents().empty());
}

TEST_F(DialogManager, WindowHandlesAreWindowHandlesAndGoWithTheDialog) {
    HWND main = win16::createMainWindow("KVX host");
    // Window handles lie between 0x4000 and 0x7FFF, while the cursor test expects its handles from
    // 0xC000 up. Separate ranges let a handle of the wrong kind be recognised by its value.
    ASSERT_GE(main, 0x4000);
    ASSERT_LE(main, 0x7FFF);
    char title[32];
    EXPECT_EQ(GetWindowText(main, title, sizeof title), 8);
    EXPECT_STREQ(title, "KVX host");
    EXPECT_EQ(IsWindowVisible(main), TRUE);

    std::vector<HWND> handles;
    TestProcedure procedure;
    win16::ScriptedUser user;
    user.expectDialog(200, [&](DialogSession& s) {
        handles.push_back(s.window());
        for (INT16 id : {201, 202, 203, 204, 1, 2}) {
            HWND control = GetDlgItem(s.window(), id);
            EXPECT_GE(control, 0x4000);
            EXPECT_LE(control, 0x7FFF);
            EXPECT_EQ(GetDlgCtrlID(control), id);
            handles.push_back(control);
        }
        EXPECT_EQ(GetDlgItem(s.window(), 999), 0);
        EXPECT_EQ(s.caption(), "Focus");
        EXPECT_EQ(s.templateId(), 200);
        // The item count covers all controls in the template, including the hidden and the
        // disabled one.
        EXPECT_EQ(s.dialogTemplate().items.size(), 10u);
        s.pressEnter();
    });
    {
        kit::ScriptScope scope(user);
        EXPECT_EQ(run(200, procedure, main), IDOK);
    }
    // Neither the dialog nor its controls survive DialogBox, although the handles were valid
    // during the actions. The owner is untouched and has to be destroyed separately, or TearDown
    // would count it as left behind.
    for (HWND handle : handles) EXPECT_FALSE(IsWindow(handle)) << handle;
    EXPECT_EQ(DestroyWindow(main), TRUE);
    EXPECT_FALSE(IsWindow(main));
}

TEST_F(DialogManager, EditTextAndSelectionKeepTheirBounds) {
    TestProcedure procedure;
    procedure.onInit = [](HWND dialog) {
        SetDlgItemText(dialog, 203, "abc");
        return FALSE;
    };
    win16::ScriptedUser user;
    user.expectDialog(200, [](DialogSession& s) {
        HWND dialog = s.window();
        // An end beyond the text is pulled back to its length, so 32767 becomes 3 for "abc". A
        // start greater than the end is also put in order: setting 2 and 1 reads back as 1 and 2.
        EXPECT_EQ(SendDlgItemMessage(dialog, 203, EM_SETSEL, 0, MAKELONG(0, 32767)), TRUE);
        EXPECT_EQ(SendDlgItemMessage(dialog, 203, EM_GETSEL, 0, 0), MAKELONG(0, 3));
        SendDlgItemMessage(dialog, 203, EM_SETSEL, 0, MAKELONG(2, 1));
        EXPECT_EQ(SendDlgItemMessage(dialog, 203, EM_GETSEL, 0, 0), MAKELONG(1, 2));

        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        // The size includes the NUL, so 3 leaves room for "ab"; the returned length does not count
        // it. The filler at index 3 must survive. With a size of 1, further down, only the NUL
        // fits.
        EXPECT_EQ(GetDlgItemText(dialog, 203, buffer, 3), 2);
        EXPECT_STREQ(buffer, "ab");
        EXPECT_EQ(buffer[3], '#');
        EXPECT_EQ(GetDlgItemText(dialog, 203, buffer, sizeof buffer), 3);
        EXPECT_STREQ(buffer, "abc");
        EXPECT_EQ(GetDlgItemText(dialog, 203, buffer, 1), 0);
        EXPECT_STREQ(buffer, "");

        EXPECT_EQ(SendDlgItemMessage(dialog, 107, BM_SETCHECK, 1, 0), 0);  // no control 107 here
        // The control exists, but this message is not one the substitute accepts through
        // SendDlgItemMessage. It returns 0 and is recorded, as is the call for a missing control
        // above.
        EXPECT_EQ(SendDlgItemMessage(dialog, 203, WM_SETTEXT, 0, 0), 0);
        kit::expectMisuse({"has no control 107", "WM_SETTEXT"});
        s.pressEscape();
    });
    kit::ScriptScope scope(user);
    EXPECT_EQ(run(200, procedure), IDCANCEL);
}

TEST_F(DialogManager, CallsOnAWindowThatDoesNotExistAreRecordedAsMisuse) {
    HWND gone = 0;
    TestProcedure procedure;
    // Ending the dialog at once is the quickest way to a handle that was once valid and now
    // belongs to a destroyed window.
    procedure.onInit = [&](HWND dialog) {
        gone = dialog;
        EndDialog(dialog, 5);
        return TRUE;
    };
    ASSERT_EQ(run(200, procedure), 5);
    win16::clearMisuseRecord();

    // Four kinds of bad handle: one destroyed, one inside the window range without a window, one
    // below that range and one above it. The calls must answer alike for all of them.
    for (HWND window : {gone, HWND(0x7FFE), HWND(0x0005), HWND(0x8001)}) {
        // The buffer starts with text so that the empty string afterwards proves the failing call
        // wrote a NUL and did not leave old contents for the caller to read.
        char buffer[8] = "xyz";
        SetDlgItemText(window, 202, "x");
        EXPECT_EQ(GetDlgItemText(window, 202, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "");
        CheckDlgButton(window, 101, 1);
        CheckRadioButton(window, 101, 102, 101);
        EXPECT_EQ(IsDlgButtonChecked(window, 101), 0u);
        EXPECT_EQ(SendDlgItemMessage(window, 202, EM_GETSEL, 0, 0), 0);
        EXPECT_EQ(GetDlgItem(window, 202), 0);
        EXPECT_EQ(GetDlgCtrlID(window), 0);
        SetWindowText(window, "x");
        EXPECT_EQ(GetWindowText(window, buffer, sizeof buffer), 0);
        EXPECT_EQ(EnableWindow(window, TRUE), FALSE);
        EXPECT_EQ(ShowWindow(window, SW_SHOW), FALSE);
        EXPECT_EQ(IsWindowEnabled(window), FALSE);
        EXPECT_EQ(IsWindowVisible(window), FALSE);
        EXPECT_EQ(SetFocus(window), 0);
        EndDialog(window, 1);
        EXPECT_EQ(DestroyWindow(window), FALSE);
        EXPECT_EQ(IsWindow(window), FALSE);  // the one call that asks, so it is no misuse

        // One entry for each call above in the order of the calls, apart from IsWindow. A new call
        // in the loop needs its name added at the matching place.
        kit::expectMisuse({"SetDlgItemText", "GetDlgItemText", "CheckDlgButton", "CheckRadioButton",
                           "IsDlgButtonChecked", "SendDlgItemMessage", "GetDlgItem", "GetDlgCtrlID",
                           "SetWindowText", "GetWindowText", "EnableWindow", "ShowWindow", "IsWindowEnabled",
                           "IsWindowVisible", "SetFocus", "EndDialog", "DestroyWindow"});
    }
    SetDlgItemText(gone, 202, "x");
    SetDlgItemText(0x0005, 202, "x");
    SetDlgItemText(0x7FFE, 202, "x");
    // The record also says why a handle was refused, which separates use after destruction from a
    // value that was never a window.
    kit::expectMisuse({"(destroyed)", "(not a window handle)", "(never created)"});

    HWND main = win16::createMainWindow("host");
    // The main window is valid, so this is recorded for a different reason: only a dialog can be
    // ended. The window itself must still be destroyed for the count in TearDown.
    EndDialog(main, 1);
    kit::expectMisuse({"is not a dialog"});
    DestroyWindow(main);
}

TEST(Cursor, SetCursorReturnsTheCursorShownBefore) {
    HCURSOR arrow = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
    HCURSOR wait = LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
    EXPECT_GE(arrow, 0xC000);
    EXPECT_GE(wait, 0xC000);
    EXPECT_NE(arrow, wait);
    // Loading the same system cursor again gives the same handle, so cursors can be compared by
    // handle. An unknown id gives 0 and is not misuse, as the final check lists SetCursor alone.
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT)), wait);
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(12345)), 0);
    // Holds only while whatever ran before has left the arrow in place; this test puts it back
    // itself before it ends.
    EXPECT_EQ(win16::currentCursor(), arrow) << "the arrow is shown at start";

    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(win16::currentCursor(), wait);
    // Setting the cursor already shown returns that same cursor, so a caller that saves and
    // restores it needs no special case.
    EXPECT_EQ(SetCursor(wait), wait);
    EXPECT_EQ(SetCursor(arrow), wait);
    EXPECT_EQ(win16::currentCursor(), arrow);

    // A value that is no cursor handle is refused: the result is 0, the arrow stays, and the call
    // is recorded.
    EXPECT_EQ(SetCursor(0x1234), 0);
    EXPECT_EQ(win16::currentCursor(), arrow);
    kit::expectMisuse({"SetCursor"});
}

}  // namespace
