// What the flows say beside what they were asked: a reference memory read back holds
// points beyond those the session sent into it, and a front end hears of them.
#include <gtest/gtest.h>

#include <vector>

#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/flows/session.h"
#include "host/waveforms.h"
#include "kit/command_kit.h"
#include "sim/backend.h"
#include "win16/windows.h"

namespace {

class FlowsNotes : public ::testing::Test {
protected:
    void SetUp() override {
        sim::registerBackend();
        setMessageSink([this](const Message& message) { said.push_back(message); });
        options.virtualTime = true;
        options.stateDir = kit::testScratchName("state");
        ASSERT_TRUE(openSession(options, session));
    }
    void TearDown() override {
        closeSession(session);
        setMessageSink(nullptr);
    }
    // The points of an acquisition of the source, its notes in `said`.
    long acquired(const std::string& source) {
        AcquireOptions acquire;
        acquire.source = source;
        Acquired result = acquireWaveform(session, acquire, 0);
        if (!result.waveform) return -1;
        GlobalFree(result.record);
        // The next acquisition of the source creates its waveform under the same name.
        const long points = pointsOf(result.waveform);
        freeWaveform(result.waveform);
        return points;
    }
    std::string saidText() const {
        std::string text;
        for (const Message& message : said) text += message.text + "\n";
        return text;
    }
    std::vector<std::string> notes() const {
        std::vector<std::string> texts;
        for (const Message& message : said)
            if (message.kind == Said::note) texts.push_back(message.text);
        return texts;
    }

    GlobalOptions options;
    Session session;
    std::vector<Message> said;
};

TEST_F(FlowsNotes, AReferenceReadBackSaysThePointsBeyondWhatTheSessionSentIntoIt) {
    AcquireOptions acquire;
    acquire.source = "CH1";
    Acquired channel = acquireWaveform(session, acquire, 0);
    ASSERT_NE(channel.waveform, 0);
    GlobalFree(channel.record);
    ASSERT_EQ(pointsOf(channel.waveform), 1000);
    EXPECT_TRUE(notes().empty()) << "a source the session sent nothing into";
    const auto into = [](const std::string& reference, const std::string& allocate, const std::string& startAt) {
        SendOptions send;
        send.reference = reference;
        send.allocate = allocate;
        send.startAt = startAt;
        return send;
    };
    struct Case {
        SendOptions send;
        long points;       // acquired back
        std::string note;  // "" for none
    };
    const Case cases[] = {
        {into("REF1", "2500", ""), 2500,
         "REF1 holds 2500 points; the 1500 after point 999 are not of the 1000 sent to it"},
        // The memory keeps its length; a later send says where it went.
        {into("REF1", "", "1000"), 2500,
         "REF1 holds 2500 points; the 500 after point 1999 are not of the 1000 sent to it"},
        // A Start At kept from the send before is the one this send took.
        {into("REF1", "", ""), 2500, "REF1 holds 2500 points; the 500 after point 1999 are not of the 1000 sent to it"},
        {into("REF2", "1000", "0"), 1000, ""},
        // Start At in seconds: where the points went is the driver's rounding; nothing is said.
        {into("REF3", "2500", "0s"), 2500, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sendWaveform(session, c.send, channel.waveform).sent) << c.send.reference << " " << saidText();
        said.clear();
        EXPECT_EQ(acquired(c.send.reference), c.points) << c.send.reference;
        const std::vector<std::string> expected = c.note.empty() ? std::vector<std::string>{} : std::vector{c.note};
        EXPECT_EQ(notes(), expected) << c.send.reference << " " << c.send.startAt;
    }
}

}  // namespace
