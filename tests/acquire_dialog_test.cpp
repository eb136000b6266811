// The Acquire dialog: the probes that disable empty sources, the preselection,
// Replace and Create New, the name checks and Help.
#include "kit/acquire_kit.h"

namespace {

// Runs the dialog against a scripted user. The actions run while acquire() is still under way, so
// a check inside one sees the dialog as it stands at that moment.
class AcquireDialog : public kit::ScopeBench {
protected:
    // Opens the dialog through DOTHEACQUIRE, lets `act` work on it, and expects
    // the call to end as the action leaves it.
    DWORD withDialog(HGLOBAL first, win16::ScriptedUser::DialogAction act) {
        user.expectDialog(500, std::move(act));
        kit::ScriptScope script(user);
        DWORD result = acquire(first);
        // Zero and acquireCancelled carry no handle; another result has a record in its low word
        // that the caller must free.
        if (result != 0 && result != acquireCancelled) GlobalFree(LOWORD(result));
        return result;
    }
    // Gives the instrument a settings block with `id` as its remembered source, to be called
    // before the dialog opens. The instrument record keeps the handle, so it is not freed here.
    void rememberSource(WORD id) {
        HGLOBAL settings = GlobalAlloc(GHND, settingsBlock::size);
        settingsBlock::acquireSource.set(GlobalLock(settings), id);
        GlobalUnlock(settings);
        instrumentRecord::settingsHandle.set(GlobalLock(instrument), settings);
        GlobalUnlock(instrument);
    }
};

TEST_F(AcquireDialog, WithoutHostWaveformsOnlyCreateNewIsPossible) {
    // A first waveform of 0 stands for a host without waveforms: Replace (512) is disabled, Create
    // New (513) is checked and the name starts as that of the source.
    withDialog(0, [](win16::DialogSession& dialog) {
        EXPECT_FALSE(dialog.enabled(512));
        EXPECT_TRUE(dialog.checked(513));
        EXPECT_TRUE(dialog.visible(514));
        EXPECT_EQ(dialog.text(514), "CH1");
        EXPECT_TRUE(dialog.checked(501));
        EXPECT_EQ(dialog.focusId(), 501);
        dialog.pressEscape();
    });
}

TEST_F(AcquireDialog, EmptySourcesAreDisabledAndTheFirstAvailableIsPreselected) {
    rememberSource(507);  // REF3, which holds nothing
    // With CH1 off as well, 502 is the first available source, and the remembered 507 cannot be
    // kept.
    scope().settings().channels[0].on = false;
    withDialog(firstWaveform(), [](win16::DialogSession& dialog) {
        for (INT16 reference = 505; reference <= 508; ++reference) EXPECT_FALSE(dialog.enabled(reference));
        EXPECT_FALSE(dialog.enabled(501));
        EXPECT_TRUE(dialog.enabled(502));
        EXPECT_TRUE(dialog.checked(502));
        EXPECT_FALSE(dialog.checked(507));
        EXPECT_EQ(dialog.text(514), "CH2");
        dialog.pressEscape();
    });
    auto writes = messages();
    // References are probed with an allocate query, channels with a select query.
    EXPECT_NE(std::find(writes.begin(), writes.end(), "WRITE \"allocate:waveform:REF3?\" END"), writes.end());
    EXPECT_NE(std::find(writes.begin(), writes.end(), "WRITE \"select:CH1?\" END"), writes.end());
}

TEST_F(AcquireDialog, NamesTakenInTheHostOrImpossibleAsFileNamesAreRefused) {
    // The host holds CH1, so the case "ch1" shows that names are compared without regard to letter
    // case.
    newWaveform("CH1");
    struct Case {
        const char* name;
        WORD message;
        const char* text;
    };
    const Case cases[] = {
        {"ch1", 304, "Waveform name 'ch1' already exists."},
        {"a*b", 358, "Invalid filename."},
        {"a?b", 358, "Invalid filename."},
        {"a\\b", 358, "Invalid filename."},
        {"a/b", 358, "Invalid filename."},
        {"tab\there", 358, "Invalid filename."},
    };
    for (const Case& c : cases) {
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(500, [&](win16::DialogSession& dialog) {
            dialog.click(513);
            dialog.type(514, c.name);
            dialog.pressEnter();
            // A refused name leaves the dialog open with the focus in the name field, so Escape is
            // needed to end the call, which then counts as cancelled.
            EXPECT_FALSE(dialog.ended()) << c.name;
            EXPECT_EQ(dialog.focusId(), 514) << c.name;
            dialog.pressEscape();
        });
        caseUser.expectMessageBox(c.message, c.text, MB_OK | MB_ICONSTOP | MB_TASKMODAL, IDOK);
        kit::ScriptScope script(caseUser);
        EXPECT_EQ(acquire(firstWaveform()), acquireCancelled) << c.name;
    }
}

TEST_F(AcquireDialog, AnEmptyNameDisablesOkAndASourceClickReplacesTheName) {
    withDialog(firstWaveform(), [](win16::DialogSession& dialog) {
        dialog.click(513);
        dialog.type(514, "");
        EXPECT_FALSE(dialog.enabled(IDOK));
        dialog.type(514, "x");
        EXPECT_TRUE(dialog.enabled(IDOK));
        dialog.type(514, "my name");
        // Choosing a source overwrites even a typed name with the source's own.
        dialog.click(502);
        EXPECT_EQ(dialog.text(514), "CH2");
        // Replace needs no name, so the field is hidden and OK stays enabled.
        dialog.click(512);
        EXPECT_FALSE(dialog.visible(514));
        EXPECT_TRUE(dialog.enabled(IDOK));
        dialog.pressEscape();
    });
}

TEST_F(AcquireDialog, HelpAsksTheHostForTheAcquireKey) {
    withDialog(firstWaveform(), [](win16::DialogSession& dialog) {
        dialog.click(516);
        dialog.pressEscape();
    });
    EXPECT_EQ(helpRequests(), std::vector<std::string>{"910acq"});
}

TEST_F(AcquireDialog, AFailedProbeCanBeRetriedOrGivesUpTheAcquisition) {
    // The third message (after ID? and the header) is the first probe.
    scope().faults().refuseMessage = 3;
    user.expectMessageBox(1100, std::nullopt, MB_RETRYCANCEL | MB_ICONSTOP | MB_TASKMODAL, IDRETRY);
    DWORD result = withDialog(firstWaveform(), kit::chooseSource(501, std::nullopt));
    EXPECT_NE(result, 0u);
    EXPECT_NE(result, acquireCancelled);

    // The query stays unanswered, so Retry fails again and a second box comes up, which Cancel
    // ends. No dialog is scripted, as the probes run before it, and the result is 0 rather than
    // acquireCancelled.
    win16::ScriptedUser givingUp;
    scope().faults().noReply.push_back("select:CH2?");
    givingUp.expectMessageBox(1100, std::nullopt, std::nullopt, IDRETRY)
        .expectMessageBox(1100, std::nullopt, std::nullopt, IDCANCEL);
    kit::ScriptScope script(givingUp);
    EXPECT_EQ(acquire(firstWaveform()), 0u);
}

TEST_F(AcquireDialog, WhenNoSourceHoldsDataOnlyCancelRemains) {
    // The references hold nothing from the start, so this leaves no source with data.
    for (auto& channel : scope().settings().channels) channel.on = false;
    for (auto& math : scope().settings().maths) math.on = false;
    user.expectMessageBox(1100, std::nullopt, std::nullopt, IDRETRY);
    EXPECT_EQ(withDialog(firstWaveform(),
                         [](win16::DialogSession& dialog) {
                             for (INT16 id = 501; id <= 511; ++id) EXPECT_FALSE(dialog.enabled(id)) << id;
                             dialog.click(512);
                             // Enter must not close the dialog while no source can be chosen;
                             // Cancel is the way out.
                             dialog.pressEnter();
                             EXPECT_FALSE(dialog.ended());
                             dialog.click(IDCANCEL);
                         }),
              acquireCancelled);
}

class AcquireDialogKvx950 : public kit::ScopeBench {
protected:
    AcquireDialogKvx950() : ScopeBench("kvx950") {}
};

TEST_F(AcquireDialogKvx950, ProbesItsReferencesLikeEveryOtherSource) {
    user.expectDialog(500, [](win16::DialogSession& dialog) {
        // 506 is the second reference, which this model's dialog does not have.
        EXPECT_FALSE(dialog.exists(506));
        dialog.pressEscape();
    });
    kit::ScriptScope script(user);
    EXPECT_EQ(acquire(firstWaveform()), acquireCancelled);
    auto writes = messages();
    EXPECT_NE(std::find(writes.begin(), writes.end(), "WRITE \"select:REF1?\" END"), writes.end());
    // This model's reference is probed with the select query, so an allocate query anywhere in the
    // trace is a failure.
    for (const auto& write : writes) EXPECT_EQ(write.find("allocate"), std::string::npos) << write;
}

}  // namespace
