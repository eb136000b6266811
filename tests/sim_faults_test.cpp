// The fault switches of the simulated scope and what each one does on the bus.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kit/bus_kit.h"

namespace {

using sim::BusOutcome;
using sim::noSecondary;

// The bus owns the scope and the controller talks to it as a client would, while the test keeps a
// pointer to reach the scope's fault switches. faults() gives access to the live switches, so a
// change applies to messages and reads that follow without attaching the scope again.
class ScopeFaults : public ::testing::Test {
protected:
    void SetUp() override {
        bus.reset(0);
        // The downcast holds because the device attached here is a Scope. The bus owns it, so the
        // pointer must not be deleted.
        scope = static_cast<sim::Scope*>(
            &bus.attach(std::make_unique<sim::Scope>(*sim::findFamily("kvx910")), {1, noSecondary}));
        // Four points of CH1's sine: 0, 5, 9 and 14 levels.
        controller.query("header off;:horizontal:recordlength 4");
    }

    sim::Bus bus;
    kit::BusController controller{bus};
    sim::Scope* scope = nullptr;
};

// The zero byte is added as a char because a string literal would end there. The header takes
// three bytes, so substr(3) in the tests is the data alone.
const std::string curveOfFour = std::string("#14") + char(0) + char(5) + char(9) + char(14);

// This is the plain reply that the fault cases are measured against.
TEST_F(ScopeFaults, NoneIsOnInANewScope) { EXPECT_EQ(controller.query("curve?"), curveOfFour + "\n"); }

TEST_F(ScopeFaults, EachReplyFaultShapesTheReply) {
    struct Case {
        const char* fault;
        // A case switches on its one fault in a set that was just cleared.
        std::function<void(sim::Faults&)> set;
        const char* message;
        std::string reply;
    };
    // An override replaces the whole reply of the message: the answer to numenv? and the line feed
    // are both gone. A suppressed query drops out alone, and the other answer follows with its
    // line feed. The digit faults change just the digit after '#': "#34" promises three count
    // digits where one stands.
    const Case cases[] = {
        {"reply override",
         [](sim::Faults& f) {
             f.replyOverrides = {{"ACQUIRE:MODE?", "ENV,1"}};
         },
         "acq:mode?;numenv?", "ENV,1"},
        {"override by short header",
         [](sim::Faults& f) {
             f.replyOverrides = {{"acq:mod?", "ENV,1"}};
         },
         "ACQUIRE:MODE?", "ENV,1"},
        {"no reply to one query", [](sim::Faults& f) { f.noReply = {"acq:mode?"}; }, "acq:mode?;numenv?", "1\n"},
        {"bytes before the block", [](sim::Faults& f) { f.curvePrefix = "CURVE "; }, "curve?",
         "CURVE " + curveOfFour + "\n"},
        {"zero digit count", [](sim::Faults& f) { f.blockDigits = 0; }, "curve?", "#04" + curveOfFour.substr(3) + "\n"},
        {"lying digit count", [](sim::Faults& f) { f.blockDigits = 3; }, "curve?",
         "#34" + curveOfFour.substr(3) + "\n"},
        {"missing terminator", [](sim::Faults& f) { f.missingTerminator = true; }, "curve?", curveOfFour},
        {"wrong identification", [](sim::Faults& f) { f.identity = "ORN/KVX 270,V1.0"; }, "ID?",
         "ID ORN/KVX 270,V1.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Without this the fault of one case would still be on in the next.
        scope->faults() = sim::Faults{};
        c.set(scope->faults());
        EXPECT_EQ(controller.query(c.message), c.reply);
    }
}

TEST_F(ScopeFaults, AReplyWithoutTerminatorCarriesEndOnItsLastByte) {
    scope->faults().missingTerminator = true;
    controller.ask("curve?");
    std::string reply;
    // Three header bytes and four data bytes make 7, so the count is reached on the very byte that
    // carries END.
    sim::BusTransfer transfer = controller.read(reply, 7);
    EXPECT_EQ(transfer.outcome, BusOutcome::done);
    EXPECT_TRUE(transfer.end);
    // The driver's read of the terminator finds nothing more.
    EXPECT_EQ(controller.read(reply, 5).outcome, BusOutcome::stalled);
}

TEST_F(ScopeFaults, ASuppressedQueryLeavesTheTalkerWithNothingToSay) {
    // The fault is given in capitals and the message in mixed case, and they must still match.
    scope->faults().noReply = {"WFMPRE:CH1:YMULT?"};
    controller.ask("wfmpre:CH1:ymult?");
    std::string reply;
    EXPECT_EQ(controller.read(reply, 100).outcome, BusOutcome::stalled);
    // The suppressed query does not block the scope: the next message is answered as usual.
    EXPECT_EQ(controller.query("wfmpre:CH2:ymult?"), "2.0000E-02\n");
}

// The scope works out the fault lists' queries once, and again whenever a list
// changes: in place, replaced or emptied between two messages.
TEST_F(ScopeFaults, AFaultListChangedBetweenMessagesTakesEffectAtTheNext) {
    // With both queries in one message, the reply shows which of them a fault has hit.
    const char* both = "acq:mode?;numenv?";
    EXPECT_EQ(controller.query(both), "SAMPLE;1\n");
    scope->faults().replyOverrides = {{"acq:mode?", "ENV,1"}};
    EXPECT_EQ(controller.query(both), "ENV,1");
    // The entry now names the other query, so acq:mode? alone is answered normally and the
    // override appears again when numenv? is in the message.
    scope->faults().replyOverrides[0].query = "ACQUIRE:NUMENV?";
    EXPECT_EQ(controller.query("acq:mode?"), "SAMPLE\n");
    EXPECT_EQ(controller.query(both), "ENV,1");
    // The new list is as long as the old one, so a change cannot be told by the number of entries.
    scope->faults().replyOverrides = {{"acq:numenv?", "4"}};
    EXPECT_EQ(controller.query(both), "4");
    scope->faults().replyOverrides.clear();
    EXPECT_EQ(controller.query(both), "SAMPLE;1\n");

    scope->faults().noReply = {"acq:mode?"};
    EXPECT_EQ(controller.query(both), "1\n");
    // The text is replaced inside the list: suppression moves from mode? to numenv?, and the other
    // answer comes back.
    scope->faults().noReply[0] = "acq:numenv?";
    EXPECT_EQ(controller.query(both), "SAMPLE\n");
    scope->faults().noReply.clear();
    EXPECT_EQ(controller.query(both), "SAMPLE;1\n");
}

// A query's text edited in place keeps its length and its room: the new text counts.
TEST_F(ScopeFaults, AFaultQueryEditedInPlaceToAnotherOfItsLengthTakesEffect) {
    // The two scales differ, so the one value left in the reply tells which channel was
    // suppressed.
    controller.query("ch1:scale 1;:ch2:scale 2");
    const char* both = "ch1:scale?;:ch2:scale?";
    scope->faults().noReply = {"ch1:scale?"};
    EXPECT_EQ(controller.query(both), "2.0000E+00\n");
    // This turns "ch1:scale?" into "ch2:scale?" in the same storage, so neither the address nor
    // the length gives the change away. Only comparing the text does.
    scope->faults().noReply[0][2] = '2';
    EXPECT_EQ(controller.query(both), "1.0000E+00\n");
    scope->faults().replyOverrides = {{"ch1:scale?", "A"}};
    scope->faults().noReply.clear();
    EXPECT_EQ(controller.query("ch2:scale?"), "2.0000E+00\n");
    // The same edit on an override: ch2:scale? was answered with its value one line earlier and
    // now gets the override.
    scope->faults().replyOverrides[0].query[2] = '2';
    EXPECT_EQ(controller.query("ch2:scale?"), "A");
}

TEST_F(ScopeFaults, ASilentScopeNeitherListensNorTalks) {
    controller.addressListener(1);
    controller.write("ID?");
    scope->faults().silent = true;
    std::string reply;
    controller.addressTalker(1);
    // A reply is waiting, but a silent scope counts as absent, so the outcome is noTalker and not
    // stalled.
    EXPECT_EQ(controller.read(reply, 100).outcome, BusOutcome::noTalker);
    controller.addressListener(1);
    EXPECT_EQ(controller.write("ID?").outcome, BusOutcome::noListener);

    scope->faults().silent = false;
    // The first reply was not read, so this new message drops it and one identification comes
    // back.
    EXPECT_EQ(controller.query("ID?"), "ID ORN/KVX 910,V1.2\n");
}

TEST_F(ScopeFaults, TheRefusedMessageStallsOnceAndARetryGoesThrough) {
    // The count starts when the switch is set: the message sent in SetUp is not included, and the
    // second write below is the one refused.
    scope->faults().refuseMessage = 2;
    controller.addressListener(1);
    EXPECT_EQ(controller.write("data:start 7").outcome, BusOutcome::done);
    sim::BusTransfer refused = controller.write("data:start 8");
    EXPECT_EQ(refused.outcome, BusOutcome::stalled);
    EXPECT_EQ(refused.count, 0u);
    // The 7 shows that nothing of the refused message was carried out. This query is also the
    // third message and passes, so the fault strikes once.
    EXPECT_EQ(controller.query("data:start?"), "7\n");
    EXPECT_EQ(controller.query("data:start 9;start?"), "9\n");
}

TEST_F(ScopeFaults, AShortReadEndsARequestEarlyOncePerReply) {
    // The cut comes after the header "#14", with the four data bytes and the line feed still to
    // come.
    scope->faults().shortReadAfter = 3;
    controller.ask("curve?");
    std::string part;
    sim::BusTransfer first = controller.read(part, 100);
    EXPECT_EQ(first.outcome, BusOutcome::stalled);
    EXPECT_FALSE(first.end);
    EXPECT_EQ(part, "#14");
    // The rest is longer than three bytes and still comes in one read, since a reply is cut once.
    // The read replaces the contents of part, so the first three bytes are not in it.
    sim::BusTransfer rest = controller.read(part, 100);
    EXPECT_EQ(rest.outcome, BusOutcome::done);
    EXPECT_TRUE(rest.end);
    EXPECT_EQ(part, curveOfFour.substr(3) + "\n");
}

TEST_F(ScopeFaults, AShortReadCanEndWithEnd) {
    scope->faults().shortReadAfter = 3;
    scope->faults().shortReadEnds = true;
    controller.ask("curve?");
    std::string part;
    sim::BusTransfer first = controller.read(part, 100);
    EXPECT_EQ(first.outcome, BusOutcome::done);
    // A reader would take the reply as complete here, though five bytes are still waiting. The
    // next ask drops them.
    EXPECT_TRUE(first.end);
    EXPECT_EQ(part, "#14");
    // A read that asks for no more than the short read gives is not cut.
    controller.ask("curve?");
    // Three bytes are wanted and three given, so the request is filled. The read after it passes
    // the same point without a cut.
    EXPECT_EQ(controller.read(part, 3).outcome, BusOutcome::done);
    EXPECT_EQ(controller.read(part, 100).outcome, BusOutcome::done);
    EXPECT_EQ(part, curveOfFour.substr(3) + "\n");
}

}  // namespace
