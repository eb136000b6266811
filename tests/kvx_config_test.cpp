// Which backend stands behind each board as kvx sees it: the built-in simulated
// scope where the options say, a configuration file, and --bus over both.
#include <filesystem>
#include <fstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/kit.h"
#include "kit/stand_in_kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;

// Drives the kvx command line through the kit and compares its exit status and printed text with
// what each way of choosing a backend should give. Tests of options go straight to kit::runKvx,
// while tests of a configuration file go through withConfig, which writes the file and then starts
// kvx with the environment pointing at it. Many tests are tables of cases run in one loop, so the
// arguments or the output are streamed into the expectations to tell which row failed. Status 0, 1
// and 2 are kept apart throughout: success, a failure while carrying out the command, and a
// command line that is refused.
class KvxConfig : public kit::FolderTest {
protected:
    // Each call replaces bench.cfg, so a test may call this several times with different texts,
    // but only the last text is on disk afterwards. The paths stand in single quotes so that
    // blanks in the folder's name do not split them; a quote character in the path would end them
    // early.
    kit::CommandRun withConfig(const std::string& text, const std::string& arguments) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement.
        // Kept in a named variable, it could still hold the text unwritten when kvx opens the
        // file.
        std::ofstream(file("bench.cfg")) << text;
        return kit::runKvx(arguments, "env XDG_STATE_HOME='" + file("state") + "' KVX_GPIB_CONFIG='" +
                                          file("bench.cfg") + "'");
    }
};

TEST_F(KvxConfig, EachBoardResolvesToItsBackend) {
    struct Case {
        std::string arguments;
        std::vector<std::string> said;
    };
    // The third row gives --bus for board 1 and still expects GPIB0 with its built-in scope: the
    // option replaces one board's backend, not the whole configuration. In the second row the
    // primary and secondary address are joined as 7,3 behind the model.
    const Case cases[] = {
        {"config", {"configuration: built in\n", "GPIB0 sim scope=kvx910@1\n", "GPIB1 none\n"}},
        {"--model kvx270 --board 2 --address 7 --secondary 3 config", {"GPIB2 sim scope=kvx270@7,3\n"}},
        {"--bus sim:kvx920@5 --board 1 config", {"GPIB0 sim scope=kvx910@1\n", "GPIB1 sim scope=kvx920@5\n"}},
        {"--bus \"sim address=2 scope=kvx950@9\" config", {"GPIB0 sim address=2 scope=kvx950@9\n"}},
        {"--bus none config", {"GPIB0 none\n"}},
    };
    for (const Case& c : cases) {
        kit::CommandRun run = kit::runKvx(c.arguments);
        EXPECT_EQ(run.status, 0) << c.arguments << "\n" << run.output;
        // The texts are looked for separately, so their order in the output is not checked. The
        // newline at the end of each pins the end of the line: "kvx910@1\n" would not match a
        // scope shown at address 12.
        for (const auto& text : c.said) EXPECT_TRUE(contains(run.output, text)) << c.arguments << "\n" << run.output;
    }
}

TEST_F(KvxConfig, BadBackendsAreUsageErrorsWithTheReason) {
    struct Case {
        std::string arguments;
        std::string said;
    };
    // The last row runs acquire instead of config, so a bad backend has to be refused for a
    // command that would use the board as well as for one that only lists it.
    const Case cases[] = {
        {"--bus serial config", "kvx: --bus: unknown backend 'serial'"},
        {"--bus none:x config", "kvx: --bus: backend 'none' takes no KIND:VALUE form"},
        {"--bus sim:kvx999@1 config", "kvx: --bus: unknown model 'kvx999'"},
        {"--bus \"sim speed=9\" acquire CH1", "kvx: --bus: unknown option 'speed' for sim"},
    };
    for (const Case& c : cases) {
        kit::CommandRun run = kit::runKvx(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, c.said)) << c.arguments << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, "Usage: kvx")) << c.arguments << "\n" << run.output;
    }
}

// With no --bus and no file, --address also places the simulated scope, so the driver finds it at
// 7 without further options.
TEST_F(KvxConfig, TheBuiltInScopeAnswersAtTheAddressGiven) {
    kit::CommandRun run = kit::runKvx("--sim-time virtual --address 7 acquire CH1 -o " + file("ch1.isf"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(file("ch1.isf")));
}

TEST_F(KvxConfig, AConfigurationFileStandsInsteadOfTheBuiltInScope) {
    // The text opens with a # line, which has to be skipped for the board on the second line to be
    // found.
    const std::string bench = "# the bench\nGPIB0 sim scope=kvx920@4\n";
    kit::CommandRun shown = withConfig(bench, "config");
    EXPECT_TRUE(contains(shown.output, "configuration: " + file("bench.cfg") + "\n")) << shown.output;
    EXPECT_TRUE(contains(shown.output, "GPIB0 sim scope=kvx920@4\n")) << shown.output;
    // The scope is where the file says, not where --address says.
    kit::CommandRun there = withConfig(bench, "--sim-time virtual --model kvx920 --address 4 acquire CH1 -o " +
                                                  file("a.isf"));
    EXPECT_EQ(there.status, 0) << there.output;
    kit::CommandRun elsewhere =
        withConfig(bench, "--sim-time virtual --model kvx920 --address 1 acquire CH1 -o " + file("b.isf"));
    // The model is the same as in the run before and only the address differs, so the failure
    // comes from looking at address 1 while the file's scope is at 4. The command line itself is
    // well formed, hence status 1 and not 2.
    EXPECT_EQ(elsewhere.status, 1) << elsewhere.output;
    // --bus wins over the file for its board.
    kit::CommandRun overridden = withConfig(bench, "--bus sim:kvx930@6 config");
    EXPECT_TRUE(contains(overridden.output, "GPIB0 sim scope=kvx930@6\n")) << overridden.output;
}

TEST_F(KvxConfig, ABoardThatCannotBeReachedSaysWhyOnce) {
    struct Case {
        std::string bus;
        std::string said;
    };
    // The first value brings its own double quotes because it holds a blank and must reach --bus
    // as one argument. The second relies on nothing listening on port 1 of the local machine.
    const Case cases[] = {
        {"\"linux-gpib library=" + file("none.so") + "\"", "kvx: GPIB0 linux-gpib: cannot load " + file("none.so")},
        {"prologix:tcp:127.0.0.1:1", "kvx: GPIB0 prologix: cannot connect to 127.0.0.1:1"},
    };
    for (const Case& c : cases) {
        kit::CommandRun run = kit::runKvx("--sim-time virtual --bus " + c.bus + " acquire CH1 -o " + file("x.isf"));
        EXPECT_EQ(run.status, 1) << run.output;
        size_t first = run.output.find(c.said);
        // This has to stop the test: were the text missing, first would be npos, first + 1 would
        // wrap to 0, and the check for a second occurrence would pass without meaning anything.
        ASSERT_NE(first, std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(c.said, first + 1), std::string::npos) << run.output;
        EXPECT_TRUE(contains(run.output, "kvx: No KVX91X on GPIB0 address 1")) << run.output;
        EXPECT_FALSE(contains(run.output, "--search")) << run.output;
        EXPECT_TRUE(contains(run.output, "kvx: --sim-time virtual is for simulated boards; GPIB0 runs in real time"))
            << run.output;
    }
}

// A card: the library found, with its version where it tells it, the board by index
// or name, and the device file gpib.conf gives it.
TEST_F(KvxConfig, ACardShowsItsLibraryBoardAndDeviceFile) {
    kit::StandIn standIn{kit::standInPath};
    const std::string plain = std::string(KVX_LIBRARY_DIR) + "/libgpib_stand_in_plain.so";
    struct Case {
        std::string bus;
        std::string said;
    };
    // What follows the colon is an index if it is a number and otherwise a name: 3 leads to
    // /dev/gpib3, violet is looked up and gives minor 0, and gpib0 is treated as a name that the
    // file does not have. The row for the plain library expects the comma right after the path, so
    // no version may be shown there.
    const Case cases[] = {
        {"linux-gpib library=" + kit::standInPath,
         "GPIB0 linux-gpib library=" + kit::standInPath + "\n  library " + kit::standInPath +
             " (version 4.3.6), board 0, device /dev/gpib0\n"},
        {"linux-gpib:violet library=" + plain,
         "  library " + plain + ", board 'violet' (minor 0 in " + standIn.confPath() + "), device /dev/gpib0\n"},
        {"linux-gpib:3 library=" + kit::standInPath, ", board 3, device /dev/gpib3\n"},
        {"linux-gpib:gpib0 library=" + kit::standInPath,
         ", board 'gpib0': not in " + standIn.confPath() + " (it names violet)\n"},
        {"linux-gpib library=" + file("none.so"), "  library " + file("none.so") + ": cannot load " + file("none.so")},
    };
    for (const Case& c : cases) {
        kit::CommandRun run = kit::runKvx("--bus '" + c.bus + "' config");
        // Status 0 holds even for the library that cannot be loaded: config reports the trouble as
        // part of its listing, whereas acquire on such a board ends with 1.
        EXPECT_EQ(run.status, 0) << c.bus << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, c.said)) << c.said << "\n" << run.output;
    }
}

TEST_F(KvxConfig, ATypoInTheConfigurationNamesItsLine) {
    // The first line is valid, so the message has to count lines to arrive at 2. An error in the
    // file gives status 1, unlike the same kind of error in --bus, which gives 2.
    kit::CommandRun run = withConfig("GPIB0 sim scope=kvx910@1\nGPIB1 sim scope=kvx910\n", "config");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, file("bench.cfg") + ": line 2: scope=kvx910 is not MODEL@ADDRESS")) << run.output;
}

// What a configuration file holds reaches the terminal escaped: a host name with
// an escape sequence is shown as text, by kvx config and in the board's trouble.
TEST_F(KvxConfig, ControlBytesFromTheFileAreShownEscaped) {
    // A hex escape in C++ runs on for as long as hex digits follow. Here '[' and ':' end the two
    // escapes; a letter from a to f in their place would change the byte.
    const std::string bench = "GPIB0 prologix device=tcp:\x1b[2Jhost\x07:1 timeout-ms=50\n";
    kit::CommandRun shown = withConfig(bench, "config");
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_TRUE(contains(shown.output, "device=tcp:\\x1b[2Jhost\\x07:1")) << shown.output;
    kit::CommandRun failed = withConfig(bench, "acquire CH1 -o " + file("x.isf"));
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_TRUE(contains(failed.output, "\\x1b[2Jhost")) << failed.output;
    for (const auto& run : {shown, failed}) {
        // These look for the raw bytes themselves, while the doubled backslashes in the checks
        // above look for the visible characters that replace them.
        EXPECT_FALSE(contains(run.output, "\x1b")) << run.output;
        EXPECT_FALSE(contains(run.output, "\x07")) << run.output;
    }
}

}  // namespace
