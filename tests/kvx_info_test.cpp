// The kvx command's info: run as a user runs it.
#include "kit/command_kit.h"
#include "kit/kit.h"

namespace {

using kit::runKvx;
using KvxRun = kit::CommandRun;

// The driver's texts are printed in quotes, so their own blanks stay visible and are part of the
// check, as in " 3.00 " and the one at the end of the description.
TEST(KvxInfo, PrintsTheLimitsAndVersionOfTheChosenBuild) {
    KvxRun run = runKvx("--model kvx950 info");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("module: WDSOKVX\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("description: \"Driver for the KVX series scopes \"\n"), std::string::npos);
    EXPECT_NE(run.output.find("driver version: \" 3.00 \"\n"), std::string::npos) << run.output;
    // The newline closes the number, so a limit of 10000 would not pass.
    EXPECT_NE(run.output.find("max record length: 1000\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("valid buses: 1\n"), std::string::npos);
    EXPECT_NE(run.output.find("lowest level: -128\n"), std::string::npos);
}

// With --driver the library is chosen by its path and no --model is given. The version 3.01.00 and
// the limit of 75000 differ from those of kvx950 above, which shows that the named file was the
// one loaded.
TEST(KvxInfo, OptionsMayFollowTheCommandAndADriverFileMayBeNamed) {
    KvxRun run = runKvx("info --driver " + std::string(KVX_LIBRARY_DIR) + "/kvx910.so");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("driver version: \" 3.01.00 \"\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("max record length: 75000\n"), std::string::npos);
}

TEST(KvxInfo, HelpListsTheCommandsAndMistakesAreUsageErrors) {
    KvxRun help = runKvx("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("info"), std::string::npos) << help.output;

    struct Case {
        const char* arguments;
        int status;
    };
    // An unknown model, a missing command and an unknown option are mistakes in the command line
    // and end with 2; a driver file that is not there is a failure of the run and ends with 1.
    // Each element names Case because the type of a bare braced list could not be deduced in this
    // loop.
    for (const Case& c : {Case{"--model kvx999 info", 2}, Case{"", 2}, Case{"info --bogus", 2},
                          Case{"info --driver /nonexistent/kvx.so", 1}}) {
        KvxRun run = runKvx(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        // Whatever the status, the user must be told something.
        EXPECT_FALSE(run.output.empty()) << c.arguments;
    }
}

}  // namespace
