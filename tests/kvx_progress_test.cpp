// The progress line that kvx draws on a terminal while the driver waits on the bus.
#include <regex>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/kit.h"
#include "kit/terminal_kit.h"

namespace {

using kit::contains;

using KvxProgress = kit::FolderTest;

TEST_F(KvxProgress, ATerminalSeesTheBytesAndTheRateWhileTheDriverWaits) {
    kit::TerminalRun run = kit::runKvxOnTerminal(
        {"--sim-time", "virtual", "--sim", "record-length=50000", "acquire", "CH1", "-o", file("ch1.isf")}, {},
        file("state"));
    EXPECT_EQ(run.status, 0) << run.screen;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(run.screen, line, std::regex(R"(kvx: (\d+) bytes over the bus, [0-9.]+ (k|M)?B/s)")))
        << run.screen;
    // Each line is wiped before the summary comes, so that none is left on the screen.
    size_t lastLine = run.screen.rfind("bytes over the bus");
    size_t summary = run.screen.find("source: CH1");
    ASSERT_NE(summary, std::string::npos) << run.screen;
    EXPECT_LT(lastLine, summary);
    EXPECT_NE(run.screen.substr(lastLine, summary - lastLine).find("\r\033[K"), std::string::npos);
    // The second after the interface clear says what it waits for, and gives way to the bytes.
    size_t wait = run.screen.find("kvx: GPIB0 cleared, the driver's one-second wait for the board");
    ASSERT_NE(wait, std::string::npos) << run.screen;
    EXPECT_LT(wait, run.screen.find("bytes over the bus"));
}

TEST_F(KvxProgress, NoLineWhereItWouldGetInTheWay) {
    const std::string output = " -o " + file("quiet.isf");
    // Standard error is a pipe here.
    kit::CommandRun piped = kit::runKvx("--sim-time virtual acquire CH1" + output);
    EXPECT_EQ(piped.status, 0) << piped.output;
    EXPECT_FALSE(contains(piped.output, "over the bus")) << piped.output;
    // The trace has the terminal to itself.
    kit::TerminalRun traced = kit::runKvxOnTerminal(
        {"--sim-time", "virtual", "--trace", "acquire", "CH1", "-o", file("quiet.isf")}, {}, file("state"));
    EXPECT_EQ(traced.status, 0) << traced.screen;
    EXPECT_TRUE(contains(traced.screen, "GPIB0 WRITE")) << traced.screen;
    EXPECT_FALSE(contains(traced.screen, "over the bus")) << traced.screen;
    // -q prints nothing but errors, on a terminal too.
    kit::TerminalRun quiet = kit::runKvxOnTerminal(
        {"--sim-time", "virtual", "-q", "--sim", "record-length=50000", "acquire", "CH1", "-o", file("quiet.isf")}, {},
        file("state"));
    EXPECT_EQ(quiet.status, 0) << quiet.screen;
    EXPECT_EQ(quiet.screen, "");
}

}  // namespace
