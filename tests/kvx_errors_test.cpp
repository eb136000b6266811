// kvx says plainly what went wrong: a file that cannot be read, a source the model
// does not have, markers that do not fit the waveform, the driver's dialogs and
// boxes in plain text; and a command line that does not read is a usage error.
// A failed command prints nothing on standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;

// Runs kvx with standard output and standard error captured apart, so a test can require the
// message on one and nothing on the other. SetUp acquires a fresh ch1.isf for each test, and the
// cases then use it as the valid waveform that their arguments misuse. Commands started through
// run share one state directory inside the test's folder. Exit status 1 stands for a command that
// failed and 2 for arguments that were refused; the latter is also checked for the usage line.
class KvxErrors : public kit::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // A fatal failure in SetUp keeps googletest from running the test body, so no case is
        // judged against a waveform that was never written.
        ASSERT_EQ(run("acquire CH1 -o " + file("ch1.isf")).status, 0);
    }
    // The arguments are appended after the common options, so a case may begin with further
    // options such as --model before it names its command.
    kit::SeparateRun run(const std::string& arguments) const {
        return kit::runKvxApart("--sim-time virtual --state-dir " + file("state") + " " + arguments);
    }
};

TEST_F(KvxErrors, FailuresSayWhatIsWrongAndPrintNothingOnStandardOutput) {
    std::ofstream(file("notes.isf")) << "not a waveform";
    fs::create_directories(file("folder"));
    struct Case {
        std::string arguments;
        int status;
        std::string said;
    };
    // The acquired file has 1000 points with indices 0 to 999, so --markers 0:1000 is just one too
    // far. For the clock, 1.5e-9 s per point is offered the slower 2e-9, and at 50 points to a
    // division that is the 1e-07 s/div in the text. The two rows with 0.5 run the same command
    // because a row holds one text and both the box and the hint after it are checked.
    const Case cases[] = {
        {"show " + file("none.isf"), 1, "kvx: cannot read " + file("none.isf") + ": no such file\n"},
        {"send " + file("none.isf") + " REF1", 1, "kvx: cannot read " + file("none.isf") + ": no such file\n"},
        {"show " + file("folder"), 1, "kvx: cannot read " + file("folder") + ": it is a folder, not a file\n"},
        {"show " + file("notes.isf"), 1, "kvx: " + file("notes.isf") + " is not an ISF waveform file"},
        {"acquire BOGUS", 1,
         "kvx: there is no source BOGUS; this model has CH1, CH2, CH3, CH4, REF1, REF2, REF3, REF4, MATH1, MATH2, "
         "MATH3\n"},
        {"--model kvx940 acquire CH3", 1,
         "kvx: there is no source CH3; this model has CH1, CH2, REF1, REF2, REF3, REF4, MATH1, MATH2, MATH3\n"},
        {"--model kvx950 send " + file("ch1.isf") + " REF5", 1,
         "kvx: the scope has no reference memory REF5; this model has REF1, REF2\n"},
        {"send " + file("ch1.isf") + " REF1 --markers 5:2", 2, "kvx: --markers 5:2: the first point comes after the last\n"},
        {"send " + file("ch1.isf") + " REF1 --markers 0:1000", 2,
         "kvx: --markers 0:1000: the waveform has 1000 points, 0 to 999\n"},
        {"send " + file("ch1.isf") + " REF1 --markers -1:10", 2, "kvx: --markers -1:10: point indices start at 0\n"},
        {"send " + file("ch1.isf") + " REF1 --markers 7", 2, "kvx: --markers takes A:B, two point indices\n"},
        // The dialog's texts without their '&' and doubled blanks, and what would take the rate.
        {"clock " + file("ch1.isf") + " --per-point 1.5e-9", 1,
         "kvx: Invalid Clock Rate: the scope cannot run at this interval; it offers Accept Slower: 2e-09S/Point "
         "(1e-07S/Div), which --accept-slower would take\n"},
        {"clock " + file("ch1.isf") + " --per-point 0.5", 1, "kvx: Error E1104: KVX91X cannot run at clock rates"},
        {"clock " + file("ch1.isf") + " --per-point 0.5", 1,
         "kvx: --accept-slower would answer Yes and take the slowest rate\n"},
        {"--sim refuse-message=3 acquire CH1", 1, "kvx: Error E1100: Error acquiring waveform from KVX91X.\n"},
        // Without -o the file is named after the waveform: a name that leads elsewhere makes none.
        {"acquire CH1 --name ..", 1, "kvx: the waveform's name \"..\" makes no file name; give one with -o\n"},
        {"acquire CH1 --name a/b", 1, "kvx: Error E358: Invalid filename.\n"},
    };
    for (const Case& c : cases) {
        kit::SeparateRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.errors;
        EXPECT_TRUE(contains(result.errors, c.said)) << c.arguments << "\n" << result.errors;
        EXPECT_EQ(result.output, "") << c.arguments;
        EXPECT_FALSE(contains(result.errors, "&")) << c.arguments << "\n" << result.errors;
        // This and the check for '&' cover all of standard error, including the paths it repeats,
        // so a test folder whose name held either would fail here as well.
        EXPECT_FALSE(contains(result.errors, "  ")) << c.arguments << "\n" << result.errors;
    }
}

TEST_F(KvxErrors, AFileThatCannotBeReadForWantOfPermissionSaysSo) {
    // Mode 0 shuts out the file's owner but not root, for whom the read would succeed and the
    // permission message would never come.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    std::ofstream(file("locked.isf")) << "x";
    chmod(file("locked.isf").c_str(), 0);
    kit::SeparateRun result = run("show " + file("locked.isf"));
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.errors, "kvx: cannot read " + file("locked.isf") + ": permission denied\n"))
        << result.errors;
}

TEST_F(KvxErrors, ABoxWithDoubledBlanksIsPrintedWithSingleOnes) {
    // 20000 points are more than a KVX27X record holds: message 1103 before anything is sent.
    ASSERT_EQ(run("--sim record-length=20000 acquire CH1 -o " + file("long.isf")).status, 0);
    kit::SeparateRun result = run("--model kvx270 send " + file("long.isf") + " REF1");
    EXPECT_EQ(result.status, 1);
    // The single blank between "points." and "Too" is the point of the comparison: a doubled one
    // would keep the text from matching.
    EXPECT_TRUE(contains(result.errors,
                         "kvx: Error E1103: Data has more than 15000 points. Too large for KVX27X record length.\n"))
        << result.errors;
    EXPECT_EQ(result.output, "");
}

TEST_F(KvxErrors, EveryUsageErrorExitsTwoWithTheUsageLine) {
    const std::string isf = file("ch1.isf");
    // Many rows are valid options in a combination that cannot work: two outputs both sent to
    // standard output, two sources with one file or one name between them, --every without
    // --count, or both --per-point and --per-div. Address 31 is one above 30, the highest primary
    // address on a GPIB bus.
    const std::string cases[] = {
        "--bus foo info",
        "--bus \"sim speed=9\" acquire CH1",
        "sim serve --listen 1234",
        "sim serve --socket-listen localhost",
        "--bus sim:kvx920@5 sim serve",
        "-i acquire CH1",
        "acquire",
        "acquire CH1 -o - --csv -",
        "show " + isf + " --csv - --plot -",
        "acquire CH1 CH2 -o " + file("x.isf"),
        "acquire CH1 CH2 -o '" + file("{source}.isf") + "' --csv " + file("x.csv"),
        "acquire CH1 CH2 -o '" + file("{source}.isf") + "' --name probe",
        "acquire CH1 --replace " + isf + " --name probe",
        "acquire CH1 --count 2 -o -",
        "acquire CH1 --every 1",
        "acquire CH1 --count 0",
        "clock " + isf + " --check --per-point 1e-6",
        "clock " + isf + " --silent",
        "clock " + isf + " --per-point 1e-6 --per-div 1e-4",
        "send " + isf + " REF1 --markers 5:2",
        "--address 31 info",
        "--frobnicate info",
        "info extra",
    };
    for (const std::string& arguments : cases) {
        // In a session of its own the command has no terminal: -i has nobody to ask.
        kit::SeparateRun result = kit::runKvxApart("--state-dir " + file("state") + " " + arguments + " </dev/null",
                                                   "setsid -w");
        EXPECT_EQ(result.status, 2) << arguments << "\n" << result.errors;
        // The newline in front requires the usage to start a line of its own, after the reason.
        EXPECT_TRUE(contains(result.errors, "\nUsage: kvx [OPTIONS] COMMAND")) << arguments << "\n" << result.errors;
        EXPECT_EQ(result.output, "") << arguments;
    }
    // Two of the rows above name x.isf or x.csv as an output for two sources. The command must be
    // refused before anything is acquired, so the waveform file may not appear.
    EXPECT_FALSE(fs::exists(file("x.isf")));
}

// What a usage error says names the option and what it takes, or the word that is
// no command.
TEST_F(KvxErrors, UsageErrorsSayWhatTheOptionTakes) {
    const std::string isf = file("ch1.isf");
    // The rows mark the edges of each kind of number: --every takes 0 but --per-point does not,
    // 1.5 is no whole number, and 1e6x is refused for its last character rather than read as 1e6.
    // A value such as -1 has to be taken as the option's value and not as another option, or the
    // message would differ.
    const struct {
        std::string arguments, said;
    } cases[] = {
        {"--lock-wait -1 info", "kvx: --lock-wait: takes a number of 0 or more, not '-1'\n"},
        {"--retries x info", "kvx: --retries: takes a whole number of 0 or more, not 'x'\n"},
        {"--retries 1.5 info", "kvx: --retries: takes a whole number of 0 or more, not '1.5'\n"},
        {"acquire CH1 --count 2 --every -0.5", "kvx: --every: takes a number of 0 or more, not '-0.5'\n"},
        // (an address that cannot be listened at ends a server that took "nan" at once)
        {"sim serve --listen 256.0.0.1:1 --idle-timeout nan",
         "kvx: --idle-timeout: takes a number of 0 or more, not 'nan'\n"},
        {"clock " + isf + " --per-point 0", "kvx: --per-point: takes a number above 0, not '0'\n"},
        {"clock " + isf + " --frequency 1e6x", "kvx: --frequency: takes a number above 0, not '1e6x'\n"},
        {"bogus", "kvx: there is no command bogus\n"},
        {"--model kvx950 acquir CH1", "kvx: there is no command acquir\n"},
        {"", "kvx: a command is required\n"},
        {"sim", "kvx: sim takes a command: serve (the simulated scope on the network)\n"},
    };
    for (const auto& c : cases) {
        kit::SeparateRun result = kit::runKvxApart("--state-dir " + file("state") + " " + c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with test: the reason must be the first thing on standard error.
        EXPECT_EQ(result.errors.rfind(c.said, 0), 0u) << c.arguments << "\n" << result.errors;
        EXPECT_TRUE(contains(result.errors, "\nUsage: kvx [OPTIONS] COMMAND")) << c.arguments;
    }
}

}  // namespace
