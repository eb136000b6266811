// kvx through a "++" adapter: `kvx sim serve` in a process of its own puts the
// simulated scope behind the adapter's interface, and kvx reaches it with
// --bus prologix:tcp:... over a real socket.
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

}  // namespace
