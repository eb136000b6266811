// The benchmarks' replay bus: a conversation recorded against the simulated scope
// plays back as it happened, and a call that differs from the recording in any way
// fails the replay for good, so that a benchmark cannot time another conversation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/replay_bus.h"
#include "gpib/boards.h"
#include "gpib/config.h"

namespace {

using gpib::Backend;
using gpib::Outcome;

constexpr BYTE untalk = 95, unlisten = 63, talk0 = 64, listen1 = 33, listen0 = 32, talk1 = 65;

struct Heard {
    Outcome setting;
    WORD previous;
    gpib::Transfer written;
    gpib::Transfer read;
    std::string reply;
};

// What a driver's identification query looks like on the bus, with `query` as the
// message.
Heard identify(Backend& bus, const std::string& query = "ID?") {
    Heard heard;
    heard.setting = bus.setOwnAddress(0, heard.previous);
    const BYTE toScope[] = {untalk, unlisten, talk0, listen1};
    bus.sendCommands(toScope, 4);
    heard.written = bus.write(reinterpret_cast<const BYTE*>(query.data()), DWORD(query.size()), true, 1000000);
    const BYTE fromScope[] = {untalk, unlisten, listen0, talk1};
    bus.sendCommands(fromScope, 4);
    BYTE reply[64] = {};
    heard.read = bus.read(reply, sizeof reply, 1000000);
    heard.reply.assign(reinterpret_cast<char*>(reply), heard.read.count);
    return heard;
}

class ReplayBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(gpib::configure("GPIB0 sim scope=kvx910@1"), "");
        gpib::board(0);
        recorded = record();
    }
    void TearDown() override {
        gpib::boardBackends[0] = std::move(simulated);
        gpib::resetConfiguration();
    }

    Heard record() {
        replay::Recorder recorder(std::move(gpib::boardBackends[0]), recording);
        Heard heard = identify(recorder);
        simulated = recorder.release();
        return heard;
    }

    replay::Recording recording;
    std::unique_ptr<Backend> simulated;
    Heard recorded;
};

TEST_F(ReplayBus, PlaysTheRecordedConversationBackAsOftenAsRewound) {
    ASSERT_EQ(recorded.read.outcome, Outcome::done);
    ASSERT_NE(recorded.reply.find("KVX 910"), std::string::npos) << recorded.reply;
    replay::Player player(recording);
    for (int round = 0; round < 2; ++round) {
        player.rewind();
        const Heard heard = identify(player);
        EXPECT_TRUE(player.played());
        EXPECT_EQ(heard.reply, recorded.reply);
        EXPECT_EQ(heard.previous, recorded.previous);
        EXPECT_EQ(heard.read.count, recorded.read.count);
        EXPECT_EQ(heard.read.end, recorded.read.end);
        EXPECT_EQ(heard.written.count, recorded.written.count);
    }
}

TEST_F(ReplayBus, ACallOtherThanTheRecordedOneFailsTheReplayForGood) {
    replay::Player player(recording);
    // The same length, another byte: compared byte for byte.
    const Heard heard = identify(player, "IX?");
    EXPECT_EQ(heard.written.outcome, Outcome::failed);
    EXPECT_EQ(heard.read.outcome, Outcome::failed);
    EXPECT_FALSE(player.played());
    player.rewind();
    identify(player);
    EXPECT_FALSE(player.played()) << "a failed replay stays failed";
}

TEST_F(ReplayBus, AConversationCutShortOrGoingOnIsNotPlayed) {
    replay::Player player(recording);
    WORD previous = 0;
    player.setOwnAddress(0, previous);
    EXPECT_FALSE(player.played());
    player.rewind();
    identify(player);
    ASSERT_TRUE(player.played());
    EXPECT_EQ(player.interfaceClear(), Outcome::failed);
    EXPECT_FALSE(player.played());
}

}  // namespace
