// kvx through a "++" adapter: `kvx sim serve` in a process of its own puts the
// simulated scope behind the adapter's interface, and kvx reaches it with
// --bus prologix:tcp:... over a real socket.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"

namespace {

using kit::runKvx;

constexpr int patienceMs = 10000;

std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KvxThroughAdapter : public kit::FolderTest {
protected:
    void SetUp() override {
        kit::FolderTest::SetUp();
        startServer();
    }
    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
        if (printed_ >= 0) close(printed_);
        kit::FolderTest::TearDown();
    }

    // The server on free ports, and the --bus that reaches its adapter port.
    void startServer() {
        std::string kvx = std::string(KVX_BINARY_DIR) + "/kvx";
        std::string errors = file("server-errors");
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            dup2(ends[1], 1);
            int errorFd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(errorFd, 2);
            execl(kvx.c_str(), kvx.c_str(), "sim", "serve", "--listen", "127.0.0.1:0", "--socket-listen",
                  "127.0.0.1:0", nullptr);
            _exit(127);
        }
        close(ends[1]);
        printed_ = ends[0];
        std::string line;
        auto start = std::chrono::steady_clock::now();
        while (line.find('\n') == std::string::npos) {
            auto spent = std::chrono::steady_clock::now() - start;
            int left = patienceMs - int(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
            pollfd readable{printed_, POLLIN, 0};
            char chunk[256];
            ssize_t got = left > 0 && poll(&readable, 1, left) > 0 ? read(printed_, chunk, sizeof chunk) : 0;
            ASSERT_GT(got, 0) << "the server printed no port; it said:\n" << contents(errors);
            line.append(chunk, size_t(got));
        }
        std::istringstream words(line);
        std::string service, address;
        words >> service >> address;
        ASSERT_EQ(service, "prologix") << line;
        bus = "--bus prologix:tcp:" + address;
    }

    std::string bus;

private:
    pid_t server_ = -1;
    int printed_ = -1;
};

TEST_F(KvxThroughAdapter, AnAcquisitionWritesTheSameFileAsFromTheBuiltInScope) {
    kit::CommandRun remote = runKvx("--sim-time virtual " + bus + " acquire CH1 -o " + file("a.isf"));
    ASSERT_EQ(remote.status, 0) << remote.output;
    kit::CommandRun local = runKvx("--sim-time virtual acquire CH1 -o " + file("b.isf"));
    ASSERT_EQ(local.status, 0) << local.output;
    std::string acquired = contents(file("a.isf"));
    EXPECT_GT(acquired.size(), 1000u);
    EXPECT_TRUE(acquired == contents(file("b.isf")));
}

TEST_F(KvxThroughAdapter, AWaveformSentIntoAReferenceComesBack) {
    ASSERT_EQ(runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf")).status, 0);
    kit::CommandRun sent = runKvx("--sim-time virtual " + bus + " send " + file("ch1.isf") + " REF2 --allocate 1000");
    ASSERT_EQ(sent.status, 0) << sent.output;
    kit::CommandRun back = runKvx("--sim-time virtual " + bus + " acquire REF2 -o " + file("ref2.isf"));
    ASSERT_EQ(back.status, 0) << back.output;
    ASSERT_EQ(runKvx("show " + file("ch1.isf") + " --csv " + file("ch1.csv")).status, 0);
    ASSERT_EQ(runKvx("show " + file("ref2.isf") + " --csv " + file("ref2.csv")).status, 0);
    std::string levels = contents(file("ch1.csv"));
    EXPECT_GT(levels.size(), 1000u);
    EXPECT_EQ(levels, contents(file("ref2.csv")));
}

}  // namespace
