// The progress line that kvx draws on a terminal while the driver waits on the bus.
#include <filesystem>
#include <regex>

#include "kit/command_kit.h"
#include "kit/kit.h"
#include "kit/terminal_kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;

std::string temporary(const std::string& name) {
    return (fs::path(::testing::TempDir()) / ("kvx-progress-" + std::to_string(::getpid()) + "-" + name)).string();
}

TEST(KvxProgress, ATerminalSeesTheBytesAndTheRateWhileTheDriverWaits) {
    kit::TerminalRun run = kit::runKvxOnTerminal(
        {"--sim-time", "virtual", "--sim", "record-length=50000", "acquire", "CH1", "-o", temporary("ch1.isf")}, {},
        temporary("state"));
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
    fs::remove(temporary("ch1.isf"));
    fs::remove_all(temporary("state"));
}

TEST(KvxProgress, NoLineWhereItWouldGetInTheWay) {
    const std::string output = " -o " + temporary("quiet.isf");
    // Standard error is a pipe here.
    kit::CommandRun piped = kit::runKvx("--sim-time virtual acquire CH1" + output);
    EXPECT_EQ(piped.status, 0) << piped.output;
    EXPECT_FALSE(contains(piped.output, "over the bus")) << piped.output;
    // The trace has the terminal to itself.
    kit::TerminalRun traced = kit::runKvxOnTerminal(
        {"--sim-time", "virtual", "--trace", "acquire", "CH1", "-o", temporary("quiet.isf")}, {}, temporary("state"));
    EXPECT_EQ(traced.status, 0) << traced.screen;
    EXPECT_TRUE(contains(traced.screen, "GPIB0 WRITE")) << traced.screen;
    EXPECT_FALSE(contains(traced.screen, "over the bus")) << traced.screen;
    fs::remove(temporary("quiet.isf"));
    fs::remove_all(temporary("state"));
}

}  // namespace
