// The driver's own sequences against the scope that refuses what it cannot do: on
// every build, a send into the default reference and the acquisition of a channel,
// of that reference and of a math waveform raise no event on the scope beyond its
// power on, and every reply was read.
#include <gtest/gtest.h>

#include "kit/send_kit.h"
#include "sim/families.h"

namespace {

class StrictScope : public kit::SendBench, public ::testing::WithParamInterface<std::string> {
protected:
    StrictScope() : SendBench(GetParam()) {}
};

TEST_P(StrictScope, TheDriversSequencesRaiseNoEvent) {
    const sim::Family& family = *sim::findFamily(GetParam());
    const INT16 reference1 = INT16(501 + family.channels);
    const INT16 math1 = INT16(reference1 + family.references);
    const INT16 helpId = family.channels == 4 ? 516 : 514;

    lay({.upper = kit::rampOf(500)});
    user.expectDialog(600, [](win16::DialogSession& dialog) { dialog.pressEnter(); });
    for (INT16 source : {INT16(501), reference1, math1})
        user.expectDialog(500, kit::chooseSource(source, std::nullopt, helpId));
    kit::ScriptScope script(user);
    ASSERT_EQ(send(), 1);
    for (int i = 0; i < 3; ++i) {
        DWORD result = acquire(firstWaveform());
        ASSERT_NE(result, 0u) << i;
        ASSERT_NE(result, acquireCancelled) << i;
    }

    EXPECT_TRUE(scope().errors().empty()) << scope().errors().front();
    ASSERT_EQ(scope().status().queue.size(), 1u);
    EXPECT_EQ(scope().status().queue.front().code, sim::events::powerOn);
    EXPECT_FALSE(scope().status().messageAvailable);
}

INSTANTIATE_TEST_SUITE_P(Builds, StrictScope, ::testing::ValuesIn(kit::allModels),
                         [](const auto& info) { return info.param; });

}  // namespace
