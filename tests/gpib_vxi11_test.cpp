// A board behind a VXI-11 gateway: the simulated bus of another board served as one
// from a thread of the test. The board-level operations go through the interface
// link, data through device links, a serial poll is device_readstb, the portmapper
// finds the core channel, and what the gateway refuses or cannot do is said by name.
#include <gtest/gtest.h>

#include "gpib/boards.h"
#include "gpib/config.h"
#include "kit/bus_kit.h"
#include "kit/vxi11_kit.h"
#include "sim/scope.h"

namespace {

using gpib::Outcome;

constexpr DWORD oneSecond = 1'000'000;
constexpr BYTE unlisten = 63, untalk = 95, serialPollEnable = 24, serialPollDisable = 25, selectedDeviceClear = 4;

class Vxi11Board : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(gpib::configure("GPIB1 sim scope=kvx920@5 scope=kvx270@7,2"), "");
        gpib::traceTo(nullptr);
        gateway.emplace(1, std::vector<gpib::BusAddress>{{5, gpib::noSecondary}, {7, 2}});
        ASSERT_EQ(gateway->error, "");
    }
    void TearDown() override {
        gateway.reset();
        gpib::resetConfiguration();
        gpib::clearTrace();
    }

    std::string useGateway(const std::string& options = "") {
        return gpib::configureBoard(0, "vxi11:127.0.0.1:" + std::to_string(gateway->corePort) + options);
    }
    gpib::Backend& board() { return *gpib::board(0); }
    void commands(std::vector<BYTE> bytes) {
        EXPECT_EQ(board().sendCommands(bytes.data(), DWORD(bytes.size())).outcome, Outcome::done);
    }
    gpib::Transfer write(const std::string& data) {
        return board().write(reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()), true, oneSecond);
    }
    gpib::Transfer read(std::string& data, DWORD count) {
        data.assign(count, '\0');
        gpib::Transfer transfer = board().read(reinterpret_cast<BYTE*>(data.data()), count, oneSecond);
        data.resize(transfer.count);
        return transfer;
    }
    // As the driver's device-level calls do it: unaddress, address, transfer.
    std::string query(const std::string& message, BYTE primary = 5) {
        commands({untalk, unlisten, 64, BYTE(32 + primary)});
        EXPECT_EQ(write(message).outcome, Outcome::done);
        commands({untalk, unlisten, 32, BYTE(64 + primary)});
        std::string reply;
        read(reply, 4096);
        return reply;
    }
    bool traced(const std::string& text) {
        for (const std::string& line : kit::traceTexts())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    std::optional<kit::GatewayThread> gateway;
};

TEST_F(Vxi11Board, AQueryThroughTheGatewayReachesTheScopeAndEndsWithEnd) {
    ASSERT_EQ(useGateway(), "");
    ASSERT_EQ(board().open(), Outcome::done);
    EXPECT_EQ(board().interfaceClear(), Outcome::done);
    EXPECT_EQ(board().setRemoteEnable(true), Outcome::done);
    commands({untalk, unlisten, 64, 32 + 5});
    ASSERT_EQ(write("ID?").outcome, Outcome::done);
    commands({untalk, unlisten, 32, 64 + 5});
    std::string reply;
    gpib::Transfer transfer = read(reply, 100);
    EXPECT_EQ(transfer.outcome, Outcome::done);
    EXPECT_TRUE(transfer.end);
    EXPECT_EQ(reply, "ID ORN/KVX 920,V2.1\n");
    // 7 without its secondary is nobody: the gateway's write fails.
    commands({untalk, unlisten, 64, 32 + 7});
    EXPECT_EQ(write("ID?").outcome, Outcome::failed);
    EXPECT_TRUE(traced("vxi11: device_write to 7: I/O error (error 17)"));
    commands({untalk, unlisten, 64, 32 + 7, 96 + 2});
    ASSERT_EQ(write("ID?").outcome, Outcome::done);
    commands({untalk, unlisten, 32, 64 + 7, 96 + 2});
    read(reply, 100);
    EXPECT_EQ(reply, "ID ORN/KVX 270,V1.2\n");
}

TEST_F(Vxi11Board, AReplyReadInPiecesComesWholeAndOnlyTheLastHasEnd) {
    ASSERT_EQ(useGateway(), "");
    ASSERT_EQ(board().open(), Outcome::done);
    commands({untalk, unlisten, 64, 32 + 5});
    write("ID?");
    commands({untalk, unlisten, 32, 64 + 5});
    std::string first, second;
    gpib::Transfer one = read(first, 5);
    gpib::Transfer two = read(second, 100);
    EXPECT_EQ(first + second, "ID ORN/KVX 920,V2.1\n");
    EXPECT_FALSE(one.end);
    EXPECT_TRUE(two.end);
}

TEST_F(Vxi11Board, TransfersNeedTheAddressingTheSimulatedBusNeeds) {
    ASSERT_EQ(useGateway(), "");
    ASSERT_EQ(board().open(), Outcome::done);
    std::string reply;
    commands({untalk, unlisten});
    EXPECT_EQ(write("ID?").outcome, Outcome::notAddressed);
    EXPECT_EQ(read(reply, 10).outcome, Outcome::notAddressed);
    commands({64});
    EXPECT_EQ(write("ID?").outcome, Outcome::noListener);
    commands({unlisten, 32, 64 + 5});
    gpib::Transfer nothing = read(reply, 10);
    EXPECT_EQ(nothing.outcome, Outcome::timeout) << "nothing asked, nothing to say";
    EXPECT_TRUE(traced("vxi11: device_read of 5: I/O timeout (error 15)"));
}

TEST_F(Vxi11Board, ASerialPollIsDeviceReadstbAndClearsTheRequest) {
    ASSERT_EQ(useGateway(), "");
    ASSERT_EQ(board().open(), Outcome::done);
    commands({untalk, unlisten, 64, 32 + 5});
    write("*ESE 1;*SRE 32;*OPC");
    EXPECT_TRUE(board().serviceRequested());
    std::string status;
    commands({untalk, unlisten, 32, serialPollEnable, 64 + 5});
    gpib::Transfer polled = read(status, 1);
    commands({serialPollDisable, untalk});
    EXPECT_EQ(polled.outcome, Outcome::done);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(BYTE(status[0]) & 0x60, 0x60) << "RQS and ESB";
    EXPECT_FALSE(board().serviceRequested());
    EXPECT_EQ(query("ID?"), "ID ORN/KVX 920,V2.1\n") << "after SPD a read is a read again";
}

TEST_F(Vxi11Board, CommandBytesReachTheBusThroughTheInterfaceLink) {
    ASSERT_EQ(useGateway(), "");
    ASSERT_EQ(board().open(), Outcome::done);
    commands({untalk, unlisten, 64, 32 + 5});
    write("ID?");
    // A selected device clear through the command bytes drops the reply.
    commands({untalk, unlisten, 32 + 5, selectedDeviceClear});
    commands({untalk, unlisten, 32, 64 + 5});
    std::string reply;
    EXPECT_EQ(read(reply, 100).outcome, Outcome::timeout);
    WORD previous = 99;
    EXPECT_EQ(board().setOwnAddress(0, previous), Outcome::done);
    EXPECT_EQ(previous, 0);
}

TEST_F(Vxi11Board, ThePortmapperFindsTheCoreChannel) {
    ASSERT_EQ(gpib::configureBoard(0, "vxi11 host=127.0.0.1 portmapper-port=" + std::to_string(gateway->portmapperPort)),
              "");
    ASSERT_EQ(board().open(), Outcome::done);
    EXPECT_EQ(query("ID?"), "ID ORN/KVX 920,V2.1\n");
}

TEST_F(Vxi11Board, AnInstrumentWithoutAGatewayRefusesTheBoardOperationsByName) {
    // inst0 is the scope itself: no docmd on its link.
    ASSERT_EQ(useGateway(" interface=inst0"), "");
    ASSERT_EQ(board().open(), Outcome::done);
    EXPECT_EQ(board().interfaceClear(), Outcome::failed);
    EXPECT_TRUE(traced("vxi11: IFC control: operation not supported (error 8)"));
    EXPECT_EQ(board().setRemoteEnable(true), Outcome::failed);
    EXPECT_TRUE(traced("vxi11: REN control: operation not supported (error 8)"));
}

TEST_F(Vxi11Board, AGatewayThatIsNotThereOrGoesFailsAndSaysWhy) {
    ASSERT_EQ(gpib::configureBoard(0, "vxi11 host=127.0.0.1:1 timeout-ms=500"), "");
    EXPECT_EQ(board().open(), Outcome::failed);
    EXPECT_TRUE(traced("vxi11: cannot connect to 127.0.0.1:1"));
    ASSERT_EQ(useGateway(" interface=gpib9"), "");
    EXPECT_EQ(board().open(), Outcome::failed);
    EXPECT_TRUE(traced("vxi11: create_link gpib9: invalid address (error 21)"));
    ASSERT_EQ(useGateway(), "");
    ASSERT_EQ(board().open(), Outcome::done);
    gateway.reset();
    const BYTE bytes[] = {untalk, unlisten};
    EXPECT_EQ(board().sendCommands(bytes, 2).outcome, Outcome::failed);
    EXPECT_TRUE(traced("vxi11: send command: connection closed"));
    EXPECT_EQ(board().interfaceClear(), Outcome::failed);
    EXPECT_TRUE(traced("vxi11: not connected"));
}

TEST(Vxi11Options, TheCheckNamesWhatIsWrong) {
    kit::expectConfigurations({
        {"GPIB0 vxi11:gateway.lab", ""},
        {"GPIB0 vxi11:127.0.0.1:1024", ""},
        {"GPIB0 vxi11:[::1]:5000 interface=gpib1 timeout-ms=500 portmapper-port=1111", ""},
        {"GPIB0 vxi11", "vxi11 needs host=HOST[:PORT]"},
        {"GPIB0 vxi11:", "host= is not HOST[:PORT]"},
        {"GPIB0 vxi11:host:0", "host=host:0 is not HOST[:PORT]"},
        {"GPIB0 vxi11:host:70000", "is not HOST[:PORT]"},
        {"GPIB0 vxi11:host timeout-ms=0", "timeout-ms=0 is not 1..3600000"},
        {"GPIB0 vxi11:host portmapper-port=0", "portmapper-port=0 is not 1..65535"},
        {"GPIB0 vxi11:host interface=", "interface= is no name"},
        {"GPIB0 vxi11:host baud=9600", "unknown option 'baud' for vxi11"},
    });
    ASSERT_EQ(gpib::configure("GPIB1 vxi11:10.0.0.7"), "");
    EXPECT_EQ(gpib::boardSetupText(1), "vxi11 host=10.0.0.7");
    gpib::resetConfiguration();
}

}  // namespace
