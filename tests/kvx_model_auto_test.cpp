// --model auto, the default: kvx asks the scope at the address its identification
// and loads the build whose family answers, on the simulated bus and through the
// "++" adapter port of `kvx sim serve`; a scope of another family than --model is
// named with the build that talks to it.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/kit.h"
#include "kit/serve_kit.h"

namespace {

using kit::contains;

class KvxModelAuto : public kit::FolderTest, public ::testing::WithParamInterface<std::string> {
protected:
    kit::CommandRun run(const std::string& arguments) const {
        return kit::runKvx("--state-dir " + file("state") + " " + arguments);
    }
    // The acquisition went through the build of the family: its plot names the build.
    void expectAcquiredBy(const std::string& arguments, const std::string& model) const {
        kit::CommandRun acquired = run(arguments + " acquire CH1 -o " + file("ch1.isf") + " --plot " + file("ch1.svg"));
        ASSERT_EQ(acquired.status, 0) << arguments << "\n" << acquired.output;
        EXPECT_TRUE(contains(kit::fileText(file("ch1.svg")), ">" + model + ", source CH1, ")) << arguments;
        EXPECT_FALSE(contains(acquired.output, "kvx:")) << acquired.output;
    }
};

TEST_P(KvxModelAuto, TheBuildOfTheFamilyThatAnswersOnTheSimulatedBus) {
    const std::string model = GetParam();
    const std::string bus = "--sim-time virtual --bus sim:" + model + "@5 --address 5";
    ASSERT_NO_FATAL_FAILURE(expectAcquiredBy(bus, model));
    ASSERT_NO_FATAL_FAILURE(expectAcquiredBy(bus + " --model auto", model));
    // Another build asked for by name is told which one the scope takes.
    const std::string other = model == "kvx910" ? "kvx920" : "kvx910";
    kit::CommandRun wrong = run(bus + " --model " + other + " acquire CH1 -o " + file("x.isf"));
    EXPECT_EQ(wrong.status, 1) << wrong.output;
    const std::string family = "KVX " + model.substr(3);
    EXPECT_TRUE(contains(wrong.output, "kvx: a " + family + " answers at GPIB0 address 5; use --model " + model + "\n"))
        << wrong.output;
    EXPECT_FALSE(contains(wrong.output, "--search")) << wrong.output;
}

TEST_P(KvxModelAuto, TheBuildOfTheFamilyThatAnswersThroughTheAdapterPort) {
    const std::string model = GetParam();
    kit::ServerProcess server;
    ASSERT_NO_FATAL_FAILURE(server.start(file("server-errors"), {"--model", model, "--address", "5"}));
    ASSERT_NO_FATAL_FAILURE(expectAcquiredBy("--bus prologix:tcp:" + server.adapterAddress + " --address 5", model));
}

INSTANTIATE_TEST_SUITE_P(Builds, KvxModelAuto, ::testing::ValuesIn(kit::allModels),
                         [](const auto& info) { return info.param; });

// No scope at the address: the default build's driver says so, as without auto; with
// --search the first scope of any family on the board is found.
TEST(KvxModelAutoAlone, AnEmptyAddressIsSaidAndASearchFindsAnyFamily) {
    const std::string state = "--state-dir " + kit::testScratchName("state") + " --sim-time virtual ";
    const std::string out = " -o " + kit::testScratchName("out") + ".isf";
    kit::CommandRun empty = kit::runKvx(state + "--bus sim:kvx930@7 --address 4 acquire CH1" + out);
    EXPECT_EQ(empty.status, 1) << empty.output;
    EXPECT_TRUE(contains(empty.output, "kvx: No KVX91X on GPIB0 address 4\n")) << empty.output;
    EXPECT_TRUE(contains(empty.output, "--search")) << empty.output;
    kit::CommandRun searched =
        kit::runKvx(state + "--bus sim:kvx930@7 --address 4 --search --json acquire CH1" + out);
    EXPECT_EQ(searched.status, 0) << searched.output;
    EXPECT_TRUE(contains(searched.output, "found the kvx930 at GPIB0 address 7")) << searched.output;
    // The bus searched once: the driver is pointed where the model's search found the scope.
    kit::CommandRun traced = kit::runKvx(state + "--bus sim:kvx930@7 --address 4 --search --trace acquire CH1" + out);
    EXPECT_EQ(traced.status, 0) << traced.output;
    EXPECT_EQ(kit::occurrences(traced.output, "WRITE \"ID?\""), 1u) << traced.output;
    EXPECT_TRUE(contains(traced.output, "found the kvx930 at GPIB0 address 7")) << traced.output;
    // A search from the default address: the next run without --address looks where
    // it found the scope, whatever its family.
    ASSERT_EQ(kit::runKvx(state + "--bus sim:kvx930@7 --search acquire CH1" + out).status, 0);
    kit::CommandRun again = kit::runKvx(state + "--bus sim:kvx930@7 acquire CH1" + out);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(contains(again.output, "using GPIB0 address 7, where an earlier --search found the kvx930")) << again.output;
    // The built-in scope without a model is the kvx910, asked nothing.
    kit::CommandRun builtIn = kit::runKvx(state + "--trace acquire CH1" + out);
    EXPECT_EQ(builtIn.status, 0) << builtIn.output;
    EXPECT_EQ(kit::occurrences(builtIn.output, "WRITE \"ID?\""), 1u) << "the driver's own, no more";
    std::remove((kit::testScratchName("out") + ".isf").c_str());
}

}  // namespace
