// kvx -i at a terminal: the driver's dialogs and boxes drawn there, answered with
// keys, and the exit status saying what the user did.
#include <filesystem>
#include <regex>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/terminal_kit.h"

namespace {

using kit::contains;

class KvxInteractive : public kit::FolderTest {
protected:
    kit::TerminalRun run(std::vector<std::string> arguments, const std::vector<std::string>& keys) const {
        arguments.insert(arguments.begin(), {"-i", "--sim-time", "virtual"});
        return kit::runKvxOnTerminal(arguments, keys, file("state"));
    }
};

TEST_F(KvxInteractive, TheAcquireDialogFilledInFromTheOptionsIsFinishedAtTheTerminal) {
    kit::TerminalRun enter = run({"acquire", "CH2", "-o", file("ch2.isf")}, {"\r"});
    EXPECT_EQ(enter.status, 0) << enter.screen;
    EXPECT_TRUE(contains(enter.screen, "Acquire - KVX91X Series")) << enter.screen;
    EXPECT_TRUE(contains(enter.screen, "(*) CH2")) << enter.screen;
    EXPECT_TRUE(contains(enter.screen, "source: CH2")) << enter.screen;
    EXPECT_TRUE(std::filesystem::exists(file("ch2.isf")));
}

TEST_F(KvxInteractive, TheSendDialogShowsEveryLabelWholeAndApart) {
    ASSERT_EQ(kit::runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf")).status, 0);
    kit::TerminalRun shown = run({"send", file("ch1.isf"), "REF1"}, {"\x1b"});
    EXPECT_EQ(shown.status, 3) << shown.screen;
    EXPECT_TRUE(std::regex_search(shown.screen, std::regex("Rec Length:  [0-9]+ "))) << shown.screen;
    for (const char* text : {"( ) Sec  (*) Pts", "+- Partial Waveform -", "( ) Send Between Markers", "[[  Ok  ]]"})
        EXPECT_TRUE(contains(shown.screen, text)) << text << "\n" << shown.screen;
}

// The interval given on the command line is in all three fields, as if typed.
TEST_F(KvxInteractive, TheClockDialogShowsTheGivenIntervalInEveryField) {
    ASSERT_EQ(kit::runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf")).status, 0);
    kit::TerminalRun shown = run({"clock", file("ch1.isf"), "--per-point", "1.5e-9"}, {"\x1b"});
    for (const char* text : {"Time Per Division:  [7.5e-08 ", "[1.5e-09 ", "Frequency:  [6.66667e+08 "})
        EXPECT_TRUE(contains(shown.screen, text)) << text << "\n" << shown.screen;
}

TEST_F(KvxInteractive, ASourceChosenAtTheTerminalNamesTheFile) {
    // Without SOURCE the dialog starts from the driver's own choice; the name typed
    // over the selected one names the waveform and its file.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    kit::TerminalRun chosen = run({"acquire"}, {"\t", "probe", "\r"});
    std::filesystem::current_path(before);
    EXPECT_EQ(chosen.status, 0) << chosen.screen;
    EXPECT_TRUE(contains(chosen.screen, "name: probe")) << chosen.screen;
    EXPECT_TRUE(contains(chosen.screen, "source: CH1")) << chosen.screen;
    EXPECT_TRUE(std::filesystem::exists(file("probe.isf")));
}

// The choices of an earlier run are remembered for the person at the terminal: the
// dialog starts from them (a run without -i never does).
TEST_F(KvxInteractive, TheDialogStartsFromTheRememberedChoices) {
    kit::CommandRun earlier =
        kit::runKvx("--sim-time virtual acquire CH2 -o " + file("ch2.isf"), "XDG_STATE_HOME='" + file("state") + "'");
    ASSERT_EQ(earlier.status, 0) << earlier.output;
    kit::TerminalRun chosen = run({"acquire", "-o", file("again.isf")}, {"\r"});
    EXPECT_EQ(chosen.status, 0) << chosen.screen;
    EXPECT_TRUE(contains(chosen.screen, "(*) CH2")) << chosen.screen;
}

TEST_F(KvxInteractive, CancellingADialogOrABoxEndsWithStatusThree) {
    ASSERT_EQ(kit::runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf")).status, 0);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> keys;
        std::string shown;
    };
    const Case cases[] = {
        {{"acquire", "CH1", "-o", file("a.isf")}, {"\x1b"}, "Acquire - KVX91X Series"},
        {{"send", file("ch1.isf"), "REF1"}, {"\x1b"}, "kvx: the send was cancelled at the terminal"},
        {{"--sim", "missing-terminator=1", "acquire", "CH1", "-o", file("a.isf")}, {"\r", "r", "c"},
         "Error acquiring waveform from KVX91X."},
        {{"--bus", "sim:kvx910@1", "--address", "5", "acquire", "CH1", "-o", file("a.isf")}, {"\x1b"},
         "No KVX91X on GPIB0 address 5"},
    };
    for (const Case& c : cases) {
        kit::TerminalRun cancelled = run(c.arguments, c.keys);
        EXPECT_EQ(cancelled.status, 3) << c.shown << "\n" << cancelled.screen;
        EXPECT_TRUE(contains(cancelled.screen, c.shown)) << cancelled.screen;
        EXPECT_TRUE(contains(cancelled.screen, "was cancelled at the terminal")) << cancelled.screen;
        EXPECT_FALSE(std::filesystem::exists(file("a.isf"))) << c.shown;
    }
}

TEST_F(KvxInteractive, RetryInABoxRunsTheStepAgain) {
    // The scope refuses the third message once, while the driver connects; Retry
    // connects again, and the dialog comes.
    kit::TerminalRun retried =
        run({"--sim", "refuse-message=3", "acquire", "CH1", "-o", file("ch1.isf")}, {"r", "\r"});
    EXPECT_EQ(retried.status, 0) << retried.screen;
    EXPECT_TRUE(contains(retried.screen, "Error E1100")) << retried.screen;
    EXPECT_TRUE(contains(retried.screen, "Acquire - KVX91X Series")) << retried.screen;
    EXPECT_TRUE(std::filesystem::exists(file("ch1.isf")));
}

}  // namespace
