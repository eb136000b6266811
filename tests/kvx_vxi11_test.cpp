// kvx through a VXI-11 gateway: `kvx sim serve --vxi11` in a process of its own puts
// the simulated scope behind the gateway, and kvx reaches it with --bus vxi11:... over
// real sockets, on every build: the same files as from the built-in scope, and the
// same bus operations in the trace apart from the backend's own lines.
#include <sstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/kit.h"
#include "kit/serve_kit.h"

namespace {

using kit::fileText;
using kit::runKvx;

class KvxThroughGateway : public kit::FolderTest, public ::testing::WithParamInterface<std::string> {
protected:
    void startServer(const std::string& model) {
        ASSERT_NO_FATAL_FAILURE(server.start(file("server-errors"), {"--model", model},
                                             {"--vxi11", "127.0.0.1:0", "--portmapper", "127.0.0.1:0"}));
        ASSERT_EQ(server.ports.count("vxi11"), 1u);
        bus = "--model " + model + " --bus vxi11:" + server.ports["vxi11"] + " ";
    }

    // The bus operations of a --trace run, without the backend's own lines and
    // without what follows the trace.
    static std::string busOperations(const std::string& output) {
        std::istringstream lines(output);
        std::string kept;
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("GPIB0 ") && !line.starts_with("GPIB0 vxi11:") && !line.starts_with("GPIB0 sim:"))
                kept += line + "\n";
        return kept;
    }

    kit::ServerProcess server;
    std::string bus;  // the global options that reach the server's gateway
};

TEST_P(KvxThroughGateway, AnAcquisitionWritesTheSameFileAndTracesTheSameBusOperations) {
    const std::string model = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer(model));
    kit::CommandRun remote = runKvx(bus + "--trace acquire CH1 -o " + file("a.isf"));
    ASSERT_EQ(remote.status, 0) << remote.output;
    kit::CommandRun local = runKvx("--model " + model + " --sim-time virtual --trace acquire CH1 -o " + file("b.isf"));
    ASSERT_EQ(local.status, 0) << local.output;
    std::string acquired = fileText(file("a.isf"));
    EXPECT_GT(acquired.size(), 1000u);
    EXPECT_TRUE(acquired == fileText(file("b.isf")));
    std::string operations = busOperations(remote.output);
    EXPECT_NE(operations.find("WRITE \"curve?\" END"), std::string::npos) << operations;
    EXPECT_EQ(operations, busOperations(local.output));
}

TEST_P(KvxThroughGateway, AWaveformSentIntoAReferenceComesBackAsFromTheBuiltInScope) {
    const std::string model = GetParam();
    ASSERT_NO_FATAL_FAILURE(startServer(model));
    const std::string local = "--model " + model + " --sim-time virtual --sim-state " + file("state") + " ";
    ASSERT_EQ(runKvx(local + "acquire CH1 -o " + file("ch1.isf")).status, 0);
    kit::CommandRun sent = runKvx(bus + "send " + file("ch1.isf") + " REF2");
    ASSERT_EQ(sent.status, 0) << sent.output;
    kit::CommandRun back = runKvx(bus + "acquire REF2 -o " + file("remote.isf"));
    ASSERT_EQ(back.status, 0) << back.output;
    ASSERT_EQ(runKvx(local + "send " + file("ch1.isf") + " REF2").status, 0);
    ASSERT_EQ(runKvx(local + "acquire REF2 -o " + file("local.isf")).status, 0);
    std::string remote = fileText(file("remote.isf"));
    EXPECT_GT(remote.size(), 1000u);
    EXPECT_TRUE(remote == fileText(file("local.isf")));
}

INSTANTIATE_TEST_SUITE_P(Builds, KvxThroughGateway, ::testing::ValuesIn(kit::allModels),
                         [](const auto& info) { return info.param; });

}  // namespace
