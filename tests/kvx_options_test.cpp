// kvx --sim, acquire --replace and the state file that remembers where a scope was
// found, as a user runs them against the built-in simulated scope.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;

// Runs within one test affect each other through the remembered state in instruments.txt. A test
// that needs a run without that memory passes another folder name as the second argument of run().
class KvxOptions : public kit::FolderTest {
protected:
    // Every run keeps its state in the test's folder, never in the user's home.
    kit::CommandRun run(const std::string& arguments, const std::string& state = "state") const {
        return kit::runKvx("--sim-time virtual --state-dir " + file(state) + " " + arguments);
    }
    // Reads the default folder "state" only; runs given another state name are not seen here.
    std::string stateText() const { return kit::fileText(file("state/instruments.txt")); }
};

// Each setting is judged by what the user would see: the exit status, the printed lines and
// whether a file was written.
TEST_F(KvxOptions, SimSettingsChangeWhatTheScopeDoes) {
    struct Case {
        std::string arguments;
        int status;
        // All of these texts must appear in the output, in no particular order.
        std::vector<std::string> said;
    };
    // When a setting is repeated, the last one wins: ch2=off then ch2=on acquires, and
    // mode=envelope then mode=sample gives no envelope. The first two cases belong together: the
    // same refused message is fatal alone but is got over with --retries 1. With --trace, the
    // bytes before the block show up as reads of one character each.
    const Case cases[] = {
        {"--sim refuse-message=3 acquire CH1", 1, {"kvx: Error E1100: Error acquiring waveform from KVX91X.\n"}},
        {"--retries 1 --sim refuse-message=3 acquire CH1", 0, {"kvx: retrying", "points: 1000\n"}},
        {"--sim ch2=off acquire CH2", 1, {"kvx: the scope has no waveform in CH2"}},
        {"--sim ch2=off --sim ch2=on acquire CH2", 0, {"source: CH2\n"}},
        {"--sim ch3=on acquire CH3", 0, {"source: CH3\n"}},
        {"--sim mode=envelope --sim envelopes=10 acquire CH1", 0, {"envelope: yes\n"}},
        // One acquisition has no envelope: the scope sends the plain curve.
        {"--sim mode=envelope acquire CH1", 0, {"envelope: no\n", "points: 1000\n"}},
        {"--sim mode=envelope --sim mode=sample acquire CH1", 0, {"envelope: no\n"}},
        {"--sim record-length=5000 acquire CH1", 0, {"points: 5000\n"}},
        {"--sim silent=1 acquire CH1", 1, {"kvx: No KVX91X on GPIB0 address 1"}},
        {"--sim short-read=10 acquire CH1", 1, {"kvx: No KVX91X on GPIB0 address 1"}},
        {"--sim missing-terminator=1 acquire CH1", 1, {"Error acquiring waveform from KVX91X."}},
        {"--sim no-reply=curve? acquire CH1", 1, {"Error acquiring waveform from KVX91X."}},
        {"--sim no-reply=wfmpre:ch1:ymult? acquire CH1", 1, {"Error acquiring waveform from KVX91X."}},
        {"--trace --sim bytes-before-block=xyz acquire CH1", 0, {"GPIB0 READ \"x\"\n", "GPIB0 READ \"z\"\n"}},
        // A block whose digit count lies is read as far as its length, and refused.
        {"--trace --sim block-digits=3 acquire CH1", 1,
         {"GPIB0 READ \"100\"\n", "Error acquiring waveform from KVX91X."}},
        {"--bus sim:kvx910@1 --address 5 --sim silent=1 acquire CH1", 1, {"no simulated scope on GPIB0 address 5"}},
    };
    for (const Case& c : cases) {
        // A scope address or dialog choice remembered from the previous case could change what
        // this one does, so each case starts without state.
        fs::remove_all(file("state"));
        kit::CommandRun result = run(c.arguments + " -o " + file("x.isf"));
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.output;
        for (const auto& text : c.said)
            EXPECT_TRUE(contains(result.output, text)) << c.arguments << "\n" << result.output;
        // The file must exist exactly when the run succeeded; a failed acquire leaves none behind.
        EXPECT_EQ(fs::exists(file("x.isf")), c.status == 0) << c.arguments;
        // Removed so that the check in the next case sees only that case's own file.
        fs::remove(file("x.isf"));
    }
}

TEST_F(KvxOptions, BadSimSettingsAreUsageErrorsNamingThem) {
    // The list covers an unknown key, a missing or empty value, a channel that does not exist,
    // words outside the allowed choice, numbers outside the range and numbers with trailing
    // letters such as 3x.
    const std::string settings[] = {"foo=1",          "silent",         "mode=average",    "mode=",
                                    "ch5=off",        "ch0=on",         "ch1=maybe",       "chx=on",
                                    "record-length=1", "record-length=x", "record-length=500001",
                                    "block-digits=10", "refuse-message=-1", "short-read=3x", "silent=2",
                                    "no-reply=",      "envelopes=0",    "envelopes=x"};
    for (const std::string& setting : settings) {
        kit::CommandRun result = run("--sim " + setting + " acquire CH1 -o " + file("x.isf"));
        EXPECT_EQ(result.status, 2) << setting << "\n" << result.output;
        // The message has to repeat the setting as it was typed, up to the colon, so that one bad
        // --sim among several can be told apart.
        EXPECT_TRUE(contains(result.output, "kvx: --sim " + setting + ":")) << setting << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, "Usage: kvx")) << setting;
        EXPECT_FALSE(fs::exists(file("x.isf"))) << setting;
    }
    // The channels are those of the chosen model.
    EXPECT_EQ(run("--model kvx950 --sim ch3=on acquire CH1 -o " + file("x.isf")).status, 2);
    // The counterpart to the line above: ch2 exists on kvx950, so the same kind of setting is
    // accepted there.
    EXPECT_EQ(run("--model kvx950 --sim ch2=off acquire CH1 -o " + file("x.isf")).status, 0);
    // The limit on the record length goes by the model as well: the list above has 500001 refused
    // for the default model, while kvx920 already refuses 99001. A different file name is used
    // because x.isf now exists from the successful run.
    EXPECT_EQ(run("--model kvx920 --sim record-length=99001 acquire CH1 -o " + file("y.isf")).status, 2);
}

// The keys are listed by hand, so a key added to --sim has to be added here too if its place in
// the help is to be checked.
TEST_F(KvxOptions, HelpListsEverySimKey) {
    kit::CommandRun result = kit::runKvx("--help");
    EXPECT_EQ(result.status, 0);
    for (const char* key : {"chN=on|off", "mode=sample|envelope", "envelopes=", "record-length=", "silent=", "refuse-message=",
                            "no-reply=", "bytes-before-block=", "block-digits=", "missing-terminator=", "short-read=",
                            "short-read-ends="})
        EXPECT_TRUE(contains(result.output, key)) << key << "\n" << result.output;
}

// The file given to --replace is only read: the result goes to the -o file, and the original must
// still show no envelope afterwards.
TEST_F(KvxOptions, ReplaceAcquiresIntoTheWaveformReadFromTheFile) {
    ASSERT_EQ(run("acquire CH2 -o " + file("ch2.isf")).status, 0);
    kit::CommandRun replaced =
        run("--sim mode=envelope --sim envelopes=10 acquire CH1 --replace " + file("ch2.isf") + " -o " + file("out.isf"));
    ASSERT_EQ(replaced.status, 0) << replaced.output;
    EXPECT_TRUE(contains(replaced.output, "envelope: yes\n"));
    // The dialog's last choice, Replace (createNew 0 at byte 4), is what the state keeps.
    std::string state = stateText();
    size_t settings = state.find("settings ");
    // This has to be fatal: adding 17 to npos would wrap round to 16, and the check below would
    // quietly read the wrong characters.
    ASSERT_NE(settings, std::string::npos) << state;
    // The settings are written as two hex digits per byte. The 9 skips the word "settings " and
    // the 8 skips bytes 0 to 3, which leaves the two digits of byte 4.
    EXPECT_EQ(state.substr(settings + 9 + 8, 2), "00") << state;

    kit::CommandRun shown = run("show " + file("out.isf"));
    EXPECT_TRUE(contains(shown.output, "envelope: yes\n")) << shown.output;
    kit::CommandRun original = run("show " + file("ch2.isf"));
    EXPECT_TRUE(contains(original.output, "envelope: no\n")) << original.output;

    std::ofstream(file("text.isf")) << "not a waveform\n";
    // A file that is no waveform stops the run with status 1, and no output file may appear.
    kit::CommandRun bad = run("acquire CH1 --replace " + file("text.isf") + " -o " + file("bad.isf"));
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.output, "is not an ISF waveform file")) << bad.output;
    EXPECT_FALSE(fs::exists(file("bad.isf")));
}

// A search from the default address is remembered per board, address, secondary
// address and model, and used (saying so) only where no --address is given.
TEST_F(KvxOptions, ARememberedSearchIsUsedOnlyWithoutAnAddress) {
    // The simulated scope sits at address 7 while the default is 1, so only a search, or the
    // memory of one, can find it.
    kit::CommandRun searched = run("--bus sim:kvx910@7 --search acquire CH1 -o " + file("a.isf"));
    ASSERT_EQ(searched.status, 0) << searched.output;
    EXPECT_TRUE(contains(searched.output, "kvx: found the kvx910 at GPIB0 address 7; a run without --address looks "
                                          "there first\n"))
        << searched.output;
    // The line begins with the board, the address where the search started (1) and the model, then
    // the address where the scope was found (7). The 25 characters end two letters into
    // "settings", which proves that the address is exactly 7 and not, say, 70.
    EXPECT_EQ(stateText().substr(0, 25), "GPIB0 1 kvx910 found 7 se");
    // Neither --search nor --address is given, so success here can come only from the remembered
    // line.
    kit::CommandRun remembered = run("--bus sim:kvx910@7 acquire CH1 -o " + file("b.isf"));
    EXPECT_EQ(remembered.status, 0) << remembered.output;
    EXPECT_TRUE(contains(remembered.output, "kvx: using GPIB0 address 7, where an earlier --search found the kvx910"))
        << remembered.output;
    struct Case {
        std::string arguments;
        std::string state;
        std::string said;
    };
    // Each case either names an address outright, even though it is the default 1, or changes one
    // part of what the note is filed under: the state folder, the secondary address or the model.
    // The scope is at 7 each time, so a run that rightly ignores the note looks at address 1 and
    // fails.
    const Case cases[] = {
        {"--bus sim:kvx910@7 --address 1", "state", "kvx: No KVX91X on GPIB0 address 1"},
        {"--bus sim:kvx910@7 --resource GPIB0::1::INSTR", "state", "kvx: No KVX91X on GPIB0 address 1"},
        {"--bus sim:kvx910@7", "other", "kvx: No KVX91X on GPIB0 address 1"},  // another state folder
        {"--bus sim:kvx910@7,2 --secondary 2", "state", "kvx: No KVX91X on GPIB0 address 1"},
        {"--model kvx270 --bus sim:kvx270@7", "state", "kvx: No KVX27X on GPIB0 address 1"},
    };
    for (const Case& c : cases) {
        kit::CommandRun fresh = run(c.arguments + " acquire CH1 -o " + file("c.isf"), c.state);
        EXPECT_EQ(fresh.status, 1) << c.arguments << "\n" << fresh.output;
        EXPECT_TRUE(contains(fresh.output, c.said)) << fresh.output;
        // The message about address 1 alone would not rule out that the note was tried first, so
        // its announcement must be absent too.
        EXPECT_FALSE(contains(fresh.output, "using GPIB0 address 7")) << fresh.output;
    }
    // Those runs did not find the scope where they looked: they learnt nothing of where it is.
    EXPECT_EQ(stateText().substr(0, 25), "GPIB0 1 kvx910 found 7 se");
    // The note is still usable after the failed runs, not merely still in the file.
    EXPECT_EQ(run("--bus sim:kvx910@7 acquire CH1 -o " + file("b.isf")).status, 0);
    // One that found it at the address it was given learnt that it is there now.
    EXPECT_EQ(run("--bus sim:kvx910@1 --address 1 acquire CH1 -o " + file("b.isf")).status, 0);
    // The line for address 1 is replaced, not joined by a second one: the found address changes
    // from 7 to 1.
    EXPECT_EQ(stateText().substr(0, 25), "GPIB0 1 kvx910 found 1 se");
    // The whole output is compared, so the count matters: the failed runs with another model or
    // secondary address added no entries of their own.
    EXPECT_EQ(run("forget").output, "forgot 1 remembered instrument in " + file("state") + "\n");
    // With the memory cleared, the command that succeeded earlier fails again, as it would on a
    // first run.
    EXPECT_EQ(run("--bus sim:kvx910@7 acquire CH1 -o " + file("d.isf")).status, 1);
    // A search from another address is remembered under that address, where a run
    // without --address does not look: the note does not send it there.
    kit::CommandRun elsewhere = run("--bus sim:kvx910@7 --address 3 --search acquire CH1 -o " + file("e.isf"), "third");
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.output;
    // The newline directly after the address shows that the promise to look there first, given in
    // the first search, is left out.
    EXPECT_TRUE(contains(elsewhere.output, "kvx: found the kvx910 at GPIB0 address 7\n")) << elsewhere.output;
}

// Unreadable lines must neither stop a run nor cost the user the good lines next to them.
TEST_F(KvxOptions, LinesThatDoNotReadAreDroppedAndOthersKept) {
    // Opening an output file does not create its folder, and no earlier run has made it here.
    fs::create_directories(file("state"));
    std::ofstream(file("state/instruments.txt"))
        << "garbage\nGPIB9 1 kvx910 found 1\nGPIB0 6 kvx910 found 1 settings 12\nGPIB0 5 found 7\n"
           "GPIB1 4,3 kvx950 found 9\nGPIB0 1 kvx910 found 1 extra\n";
    // A successful run is needed because it writes the file anew, and the bad lines go in that
    // rewriting.
    EXPECT_EQ(run("--bus sim:kvx910@1 acquire CH1 -o " + file("a.isf")).status, 0);
    std::string state = stateText();
    EXPECT_FALSE(contains(state, "garbage")) << state;
    EXPECT_FALSE(contains(state, "extra")) << state;
    EXPECT_TRUE(contains(state, "GPIB1 4,3 kvx950 found 9\n")) << state;  // another run's, kept
    // The line for address 1 now ends in settings, which the damaged one in the prepared file did
    // not have, so it comes from this run.
    EXPECT_TRUE(contains(state, "GPIB0 1 kvx910 found 1 settings ")) << state;
}

// These runs call kit::runKvx directly, since run() always passes --state-dir and the default
// folder would never be used.
TEST_F(KvxOptions, TheStateFolderDefaultsToTheUsersStateHome) {
    struct Case {
        std::string environment;
        fs::path kept;
    };
    // The second case unsets XDG_STATE_HOME, so the fallback under HOME is tested even where the
    // variable is set for the person running the tests. HOME points into the test folder, which
    // keeps the real one untouched.
    const Case cases[] = {
        {"env XDG_STATE_HOME='" + (folder / "xdg").string() + "'", folder / "xdg" / "kvx"},
        {"env -u XDG_STATE_HOME HOME='" + (folder / "home").string() + "'", folder / "home" / ".local" / "state" / "kvx"},
    };
    for (const Case& c : cases) {
        kit::CommandRun searched =
            kit::runKvx("--sim-time virtual --bus sim:kvx910@5 --search acquire CH1 -o " + file("a.isf"), c.environment);
        kit::CommandRun remembered =
            kit::runKvx("--sim-time virtual --bus sim:kvx910@5 acquire CH1 -o " + file("b.isf"), c.environment);
        EXPECT_EQ(searched.status, 0) << searched.output;
        // The scope is at address 5 and no address is given, so this run succeeds only if it reads
        // the note the search left in the same folder.
        EXPECT_EQ(remembered.status, 0) << remembered.output;
        // Two runs that agree on a wrong folder would pass the checks above; this one fixes the
        // place itself.
        EXPECT_TRUE(fs::exists(c.kept / "instruments.txt")) << c.kept;
    }
}

}  // namespace
