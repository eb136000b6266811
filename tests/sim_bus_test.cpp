// The simulated bus: data goes to the addressed listeners and comes from the
// addressed talker, a scope's reply waits for whoever reads it, and the controller's
// commands reach the devices.
#include <gtest/gtest.h>

#include <memory>

#include "kit/bus_kit.h"
#include "sim/bus.h"

namespace {

using sim::BusOutcome;
using sim::noSecondary;

// These bytes go onto the bus as they are. The bare numbers in the tests are addresses: 32 plus a
// primary address makes that device listen and 64 plus it makes it talk, so 33 is the scope at 1
// listening and 64 is the board at 0 talking.
constexpr BYTE untalk = 95, unlisten = 63, goToLocal = 1, deviceClear = 20;

// gtest builds a new fixture for each test, so addressing, waiting replies and recorded errors do
// not carry over from one test to the next.
class SimulatedBus : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests send 64 and 32 as the board's own talk and listen addresses, which holds only
        // while the board is at address 0.
        bus.reset(0);
        scope = attachScope("kvx910", {1, noSecondary});
    }

    // The bus takes ownership of the scope, and the pointer returned is for looking into it while
    // the bus keeps it. The downcast holds because the device attached is the Scope made in the
    // same expression. The family found is dereferenced unchecked, so the model must be a known
    // name.
    sim::Scope* attachScope(const char* model, sim::BusAddress address) {
        return static_cast<sim::Scope*>(&bus.attach(std::make_unique<sim::Scope>(*sim::findFamily(model)), address));
    }

    // The bus has to be declared before the controller, since members are built in the order of
    // declaration and the controller is built from the bus.
    sim::Bus bus;
    kit::BusController controller{bus};
    sim::Scope* scope = nullptr;
};

TEST_F(SimulatedBus, WritesReachTheListenerAndReadsComeFromTheTalker) {
    controller.addressListener(1);
    sim::BusTransfer written = controller.write("ID?");
    EXPECT_EQ(written.outcome, BusOutcome::done);
    EXPECT_EQ(written.count, 3u);

    controller.addressTalker(1);
    std::string reply;
    // The reply has 20 bytes, so a read asking for 100 is ended by END and not by its count.
    sim::BusTransfer transfer = controller.read(reply, 100);
    EXPECT_EQ(transfer.outcome, BusOutcome::done);
    EXPECT_TRUE(transfer.end);
    EXPECT_EQ(reply, "ID ORN/KVX 910,V1.2\n");
}

TEST_F(SimulatedBus, AWriteThatNobodyListensToFails) {
    // 64 makes the board the talker, so the write fails for want of a listener and not because the
    // board is unaddressed.
    controller.commands({untalk, unlisten, 64});
    EXPECT_EQ(controller.write("ID?").outcome, BusOutcome::noListener);
    // No device is attached at 2, so its listen address goes out but nobody takes it up.
    controller.addressListener(2);
    EXPECT_EQ(controller.write("ID?").outcome, BusOutcome::noListener);
}

TEST_F(SimulatedBus, AReadThatNobodyTalksForFails) {
    std::string reply;
    // 32 makes the board listen, which leaves the missing talker as the one reason to fail.
    controller.commands({untalk, unlisten, 32});
    EXPECT_EQ(controller.read(reply, 10).outcome, BusOutcome::noTalker);
    controller.addressTalker(2);
    EXPECT_EQ(controller.read(reply, 10).outcome, BusOutcome::noTalker);
}

TEST_F(SimulatedBus, TheBoardMustBeAddressedForItsOwnTransfers) {
    std::string reply;
    // The scope listens (33) but the board was not made the talker, so the write is refused
    // although there is somebody to hear it.
    controller.commands({untalk, unlisten, 33});
    EXPECT_EQ(controller.write("ID?").outcome, BusOutcome::notAddressed);
    controller.commands({untalk, unlisten, 65});
    EXPECT_EQ(controller.read(reply, 10).outcome, BusOutcome::notAddressed);
    // The board's talk address moves with its own address: at 7 it is 64 + 7 = 71, and 64 no
    // longer means the board.
    bus.setOwnAddress(7);
    controller.commands({untalk, unlisten, 64, 33});
    EXPECT_EQ(controller.write("ID?").outcome, BusOutcome::notAddressed);
    controller.commands({untalk, unlisten, 64 + 7, 33});
    EXPECT_EQ(controller.write("ID?").outcome, BusOutcome::done);
}

TEST_F(SimulatedBus, ATalkerWithNothingToSayStalls) {
    controller.addressTalker(1);
    std::string reply;
    sim::BusTransfer transfer = controller.read(reply, 10);
    // Stalled differs from noTalker: the scope is there and addressed to talk, but has no reply to
    // send.
    EXPECT_EQ(transfer.outcome, BusOutcome::stalled);
    EXPECT_EQ(transfer.count, 0u);
}

TEST_F(SimulatedBus, AReplyWaitsAcrossReaddressingForReadsOfOneByte) {
    controller.addressListener(1);
    controller.write("ID?");
    std::string reply;
    bool end = false;
    // The limit of 100 ends the loop if END does not come with the last of the 20 bytes.
    while (!end && reply.size() < 100) {
        controller.commands({untalk, unlisten});
        controller.addressListener(2);  // nobody there: only the addressing changes
        controller.addressTalker(1);
        std::string byte;
        sim::BusTransfer transfer = controller.read(byte, 1);
        // The assertion also protects the loop: a failed read adds no byte and sets no END, so
        // going on would repeat it for ever.
        ASSERT_EQ(transfer.outcome, BusOutcome::done);
        reply += byte;
        end = transfer.end;
    }
    EXPECT_EQ(reply, "ID ORN/KVX 910,V1.2\n");
    EXPECT_TRUE(scope->errors().empty());
}

TEST_F(SimulatedBus, ANewMessageDropsAnUnreadReply) {
    controller.addressListener(1);
    controller.write("ID?");
    // The query is a new message sent while the reply to ID? is still unread. The scope drops the
    // old reply, records 410 and answers the new query alone.
    EXPECT_EQ(controller.query("data:width?"), "DATA:WIDTH 1\n");  // a new scope sends headers
    ASSERT_EQ(scope->errors().size(), 1u);
    EXPECT_EQ(scope->errors()[0], "410,\"Query INTERRUPTED; an unread reply dropped by a new message\"");
}

TEST_F(SimulatedBus, ABlockWrittenInThreePartsArrivesAsOneMessage) {
    controller.ask("header off;:allocate:waveform:REF1 500");
    std::string data(500, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);  // holds ';' and line feeds too
    controller.addressListener(1);
    // The false holds END back, so the scope has to keep the message open across writes. The
    // header #3500 says that three digits follow and that they give 500 bytes.
    EXPECT_EQ(controller.write("data:target REF1;start 1;:CURVE #3500", false).outcome, BusOutcome::done);
    EXPECT_EQ(controller.write(data.substr(0, 250), false).outcome, BusOutcome::done);
    // The byte after the 500 counted ones closes the message with END and is no part of the curve,
    // as the reply below shows.
    EXPECT_EQ(controller.write(data.substr(250) + "\x08", true).outcome, BusOutcome::done);

    EXPECT_EQ(controller.query("select:REF1 on;:data:source REF1;:curve?"), "#3500" + data + "\n");
    EXPECT_TRUE(scope->errors().empty());
}

TEST_F(SimulatedBus, GoToLocalReturnsTheAddressedListenersToLocal) {
    controller.addressListener(1);
    EXPECT_FALSE(bus.remote({1, noSecondary}));  // remote enable is off

    bus.setRemoteEnable(true);
    // Remote enable by itself is not enough: a device goes remote when it receives its listen
    // address while the line is on, so the scope is addressed again.
    controller.addressListener(1);
    EXPECT_TRUE(bus.remote({1, noSecondary}));
    controller.commands({untalk});  // staying addressed changes nothing
    EXPECT_TRUE(bus.remote({1, noSecondary}));
    // Untalk left the scope listening, so it is among the listeners that this command reaches.
    controller.commands({goToLocal});
    EXPECT_FALSE(bus.remote({1, noSecondary}));
    controller.commands({untalk, unlisten});
    EXPECT_FALSE(bus.remote({1, noSecondary}));

    controller.addressListener(1);
    EXPECT_TRUE(bus.remote({1, noSecondary}));
    // Dropping the line returns the scope to local at once, without a command.
    bus.setRemoteEnable(false);
    EXPECT_FALSE(bus.remote({1, noSecondary}));
}

TEST_F(SimulatedBus, DeviceClearDropsTheReply) {
    controller.addressListener(1);
    controller.write("ID?");
    controller.commands({deviceClear});
    controller.addressTalker(1);
    std::string reply;
    // The scope is still a talker after the clear, so the read stalls as it does for a scope that
    // was asked nothing.
    EXPECT_EQ(controller.read(reply, 10).outcome, BusOutcome::stalled);
}

TEST_F(SimulatedBus, InterfaceClearUnaddressesEverybody) {
    controller.addressListener(1);
    bus.interfaceClear();
    // The board lost its talk address as well, and that is reported before the missing listener.
    EXPECT_EQ(controller.write("ID?").outcome, BusOutcome::notAddressed);
    // With the board alone made talker again, noListener shows that the scope was unaddressed too.
    controller.commands({64});
    EXPECT_EQ(controller.write("ID?").outcome, BusOutcome::noListener);
}

TEST_F(SimulatedBus, SecondaryAddressesTellTwoDevicesOnOnePrimaryApart) {
    attachScope("kvx270", {5, 3});
    attachScope("kvx950", {5, 4});
    EXPECT_EQ(controller.query("ID?", 5, 3), "ID ORN/KVX 270,V1.2\n");
    EXPECT_EQ(controller.query("ID?", 5, 4), "ID ORN/KVX 950,V2.1\n");
    // Without its secondary address neither device is addressed.
    controller.addressListener(5);
    EXPECT_EQ(controller.write("ID?").outcome, BusOutcome::noListener);
}

// A scope that enables the command error summary for a service request holds SRQ
// after a refused command; a serial poll takes its status byte with RQS and ends the
// request, and the next poll sees the summary without it.
TEST_F(SimulatedBus, ASerialPollTakesTheStatusByteAndEndsTheServiceRequest) {
    constexpr BYTE serialPollEnable = 24, serialPollDisable = 25;
    attachScope("kvx950", {7, noSecondary});
    // The 32 in *ese lets a command error into the event summary, and the 32 in *sre lets that
    // summary bit of the status byte request service.
    controller.ask("header off;*cls;*ese 32;*sre 32");
    EXPECT_FALSE(bus.serviceRequested());
    controller.ask("no:such:command");
    EXPECT_TRUE(bus.serviceRequested());

    struct Poll {
        int primary;
        BYTE statusByte;
    };
    // The order matters. Polling the quiet scope at 7 first must leave the request of the scope at
    // 1 standing; then 0x60 is RQS (0x40) with the summary (0x20), and the second poll finds 0x20
    // alone.
    const Poll polls[] = {{7, 0}, {1, 0x60}, {1, 0x20}};
    for (const Poll& poll : polls) {
        // Poll mode is switched on before the talk address, so the talker sends its status byte in
        // place of data.
        controller.commands({untalk, unlisten, BYTE(32 + bus.ownAddress()), serialPollEnable, BYTE(64 + poll.primary)});
        std::string byte;
        sim::BusTransfer transfer = controller.read(byte, 1);
        controller.commands({serialPollDisable, untalk});
        EXPECT_EQ(transfer.outcome, BusOutcome::done);
        ASSERT_EQ(byte.size(), 1u);
        EXPECT_EQ(BYTE(byte[0]), poll.statusByte) << poll.primary;
    }
    EXPECT_FALSE(bus.serviceRequested());
    // Out of serial poll mode, the talker's data comes again; *ESR? clears the summary,
    // and the status byte then holds only MAV for the reply waiting.
    EXPECT_EQ(controller.query("*esr?;*stb?"), "32;16\n");
}

TEST(SimulatedBuses, EachBoardHasItsOwnBusForTheWholeProcess) {
    sim::bus(2).reset(4);
    sim::bus(3).reset(9);
    EXPECT_EQ(sim::bus(2).ownAddress(), 4);
    EXPECT_EQ(sim::bus(3).ownAddress(), 9);
    EXPECT_EQ(&sim::bus(2), &sim::bus(2));
    // These buses outlive the test, so they go back to address 0 for whatever uses them next in
    // the process.
    sim::bus(2).reset(0);
    sim::bus(3).reset(0);
}

}  // namespace
