// The kvx command's info: run as a user runs it.
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "kit/kit.h"

namespace {

struct KvxRun {
    int status;
    std::string output;
};

KvxRun kvx(const std::string& arguments) {
    std::string command = std::string(KVX_BINARY_DIR) + "/kvx " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    KvxRun run{-1, ""};
    if (!pipe) return run;
    std::array<char, 4096> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.output.append(chunk.data(), got);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(KvxInfo, PrintsTheLimitsAndVersionOfTheChosenBuild) {
    KvxRun run = kvx("--model kvx950 info");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("module: WDSOKVX\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("description: \"Driver for the KVX series scopes \"\n"), std::string::npos);
    EXPECT_NE(run.output.find("driver version: \" 3.00 \"\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("max record length: 1000\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("valid buses: 1\n"), std::string::npos);
    EXPECT_NE(run.output.find("lowest level: -128\n"), std::string::npos);
}

TEST(KvxInfo, OptionsMayFollowTheCommandAndADriverFileMayBeNamed) {
    KvxRun run = kvx("info --driver " + std::string(KVX_LIBRARY_DIR) + "/kvx910.so");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("driver version: \" 3.01.00 \"\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("max record length: 75000\n"), std::string::npos);
}

TEST(KvxInfo, HelpListsTheCommandsAndMistakesAreUsageErrors) {
    KvxRun help = kvx("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("info"), std::string::npos) << help.output;

    struct Case {
        const char* arguments;
        int status;
    };
    for (const Case& c : {Case{"--model kvx999 info", 2}, Case{"", 2}, Case{"info --bogus", 2},
                          Case{"info --driver /nonexistent/kvx.so", 1}}) {
        KvxRun run = kvx(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_FALSE(run.output.empty()) << c.arguments;
    }
}

}  // namespace
