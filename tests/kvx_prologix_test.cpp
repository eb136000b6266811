// kvx through a "++" adapter: `kvx sim serve` in a process of its own puts the
// simulated scope behind the adapter's interface, and kvx reaches it with
// --bus prologix:tcp:... over a real socket.
#include "gpib/boards.h"
#include "gpib/config.h"
#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/serve_kit.h"

namespace {

using kit::runKvx;

using kit::fileText;

class KvxThroughAdapter : public kit::FolderTest {
protected:
    void SetUp() override {
        kit::FolderTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(server.start(file("server-errors")));
        bus = "--bus prologix:tcp:" + server.adapterAddress;
    }

    kit::ServerProcess server;
    std::string bus;  // the --bus that reaches the server's adapter port
};

TEST_F(KvxThroughAdapter, AnAcquisitionWritesTheSameFileAsFromTheBuiltInScope) {
    kit::CommandRun remote = runKvx(bus + " acquire CH1 -o " + file("a.isf"));
    ASSERT_EQ(remote.status, 0) << remote.output;
    kit::CommandRun local = runKvx("--sim-time virtual acquire CH1 -o " + file("b.isf"));
    ASSERT_EQ(local.status, 0) << local.output;
    std::string acquired = fileText(file("a.isf"));
    EXPECT_GT(acquired.size(), 1000u);
    EXPECT_TRUE(acquired == fileText(file("b.isf")));
}

TEST_F(KvxThroughAdapter, AWaveformSentIntoAReferenceComesBack) {
    ASSERT_EQ(runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf")).status, 0);
    kit::CommandRun sent = runKvx(bus + " send " + file("ch1.isf") + " REF2 --allocate 1000");
    ASSERT_EQ(sent.status, 0) << sent.output;
    kit::CommandRun back = runKvx(bus + " acquire REF2 -o " + file("ref2.isf"));
    ASSERT_EQ(back.status, 0) << back.output;
    ASSERT_EQ(runKvx("show " + file("ch1.isf") + " --csv " + file("ch1.csv")).status, 0);
    ASSERT_EQ(runKvx("show " + file("ref2.isf") + " --csv " + file("ref2.csv")).status, 0);
    std::string levels = fileText(file("ch1.csv"));
    EXPECT_GT(levels.size(), 1000u);
    EXPECT_EQ(levels, fileText(file("ref2.csv")));
}

// The GPIB library's serial poll through a "++" adapter: the scope behind `kvx sim
// serve` asks for service after a refused command, and a poll takes RQS with it.
TEST_F(KvxThroughAdapter, ASerialPollTakesTheScopesStatusByteThroughTheAdapter) {
    ASSERT_EQ(gpib::configure("GPIB0 prologix device=tcp:" + server.adapterAddress), "");
    gpib::Backend& board = *gpib::board(0);
    ASSERT_EQ(board.open(), gpib::Outcome::done);
    auto commands = [&](std::vector<BYTE> bytes) { board.sendCommands(bytes.data(), DWORD(bytes.size())); };
    for (std::string message : {"*cls;*ese 32;*sre 32", "no:such:command"}) {
        commands({95, 63, 64, 33});
        EXPECT_EQ(board.write(reinterpret_cast<const BYTE*>(message.data()), DWORD(message.size()), true, 0).outcome,
                  gpib::Outcome::done);
    }
    for (BYTE expected : {BYTE(0x60), BYTE(0x20)}) {
        commands({95, 63, 32, 24, 65});
        BYTE status = 0;
        gpib::Transfer polled = board.read(&status, 1, 1000000);
        commands({25, 95});
        EXPECT_EQ(polled.outcome, gpib::Outcome::done);
        EXPECT_EQ(status, expected);
    }
    gpib::resetConfiguration();
}

}  // namespace
