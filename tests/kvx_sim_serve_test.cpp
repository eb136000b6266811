// kvx sim serve as a client meets it: the built command in a process of its own, its
// two ports found from the lines it prints, and real sockets to talk to it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/serve_kit.h"
#include "serve/limits.h"
#include "sim/families.h"

namespace {

using kit::contains;

using kit::msLeft;

class Client {
public:
    // `receiveBuffer` > 0 makes the connection hold little that the client did not read.
    explicit Client(int port, int receiveBuffer = 0) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Set before connect, because the window offered to the server depends on the buffer size
        // when the connection is made.
        if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A connect that the server's listen queue does not take fails after the patience.
        fcntl(fd_, F_SETFL, O_NONBLOCK);
        // With O_NONBLOCK a connect usually returns -1 with EINPROGRESS and finishes in the
        // background; success at once is possible too and needs no wait.
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            connected_ = true;
            return;
        }
        pollfd writable{fd_, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // errno is tested first, before poll or getsockopt can overwrite it. A writable socket
        // only means that the attempt is over: a refused connection is writable as well, and
        // SO_ERROR tells the two apart.
        connected_ = errno == EINPROGRESS && poll(&writable, 1, kit::serverPatienceMs) > 0 &&
                     getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ~Client() { close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }

    // False when the bytes could not all go within the patience.
    bool send(std::string_view bytes) {
        // One clock covers the whole call, so a server that takes a few bytes now and then cannot
        // stretch the wait beyond a single patience.
        auto start = std::chrono::steady_clock::now();
        size_t sent = 0;
        while (sent < bytes.size()) {
            pollfd writable{fd_, POLLOUT, 0};
            if (poll(&writable, 1, msLeft(start)) <= 0) return false;
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the whole test program.
            ssize_t put = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (put < 0 && errno != EAGAIN) return false;
            if (put > 0) sent += size_t(put);
        }
        return true;
    }

    // What comes until `count` bytes are in, the server closes, or the patience runs out.
    std::string receive(size_t count) {
        auto start = std::chrono::steady_clock::now();
        std::string got;
        while (got.size() < count) {
            pollfd readable{fd_, POLLIN, 0};
            if (poll(&readable, 1, msLeft(start)) <= 0) break;
            char chunk[4096];
            // Never asks for more than is still missing, so bytes after `count` stay in the socket
            // for the next call.
            ssize_t n = recv(fd_, chunk, std::min(sizeof chunk, count - got.size()), 0);
            // A result of 0 is the server's close and ends the loop; EAGAIN only means that poll
            // woke without data, and the loop polls again. What came before an end or a timeout is
            // still returned, so callers may get a short string.
            if (n <= 0 && !(n < 0 && errno == EAGAIN)) break;
            if (n > 0) got.append(chunk, size_t(n));
        }
        return got;
    }

    // Up to and with the first line feed.
    std::string line() {
        std::string got;
        while (got.empty() || got.back() != '\n') {
            // Read one byte at a time, so that nothing after the line feed is taken from a
            // following reply. Each byte gets a patience of its own, and an end or timeout returns
            // the line unfinished.
            std::string next = receive(1);
            if (next.empty()) break;
            got += next;
        }
        return got;
    }

    // Whether the server closed the connection within the patience, with nothing more sent.
    // A close with bytes of ours still unread there comes as a reset.
    bool closedByServer() {
        pollfd readable{fd_, POLLIN, 0};
        if (poll(&readable, 1, kit::serverPatienceMs) <= 0) return false;
        char byte;
        const ssize_t got = recv(fd_, &byte, 1, 0);
        return got == 0 || (got < 0 && errno == ECONNRESET);
    }

    // Whether anything has come that was not read yet.
    bool quiet() {
        pollfd readable{fd_, POLLIN, 0};
        // A timeout of 0 looks without waiting. True means that nothing is pending; a close by the
        // server makes the socket readable too and gives false.
        return poll(&readable, 1, 0) == 0;
    }

private:
    int fd_;
    bool connected_ = false;
};

// ESC before the bytes that the adapter would take for line ends or commands.
std::string escaped(const std::string& data) {
    std::string out;
    for (char c : data) {
        // For example, the three bytes 'a', '+', line feed become five: 'a', ESC, '+', ESC, line
        // feed. The line feed that ends a message must be added after this call, or it would be
        // escaped as data.
        if (c == '\r' || c == '\n' || c == '\x1b' || c == '+') out += '\x1b';
        out += c;
    }
    return out;
}

class KvxSimServe : public kit::FolderTest {
protected:
    // kvx [global options] sim serve [serve options] on free ports.
    void start(const std::vector<std::string>& options = {}, const std::vector<std::string>& serveOptions = {}) {
        server = std::make_unique<kit::ServerProcess>();
        server->fileLimit = fileLimit;
        ASSERT_NO_FATAL_FAILURE(server->start(file("stderr-" + std::to_string(++runs_)), options, serveOptions));
        adapterPort = server->adapterPort;
        socketPort = server->socketPort;
    }
    int stop(int signal) { return server->stop(signal); }
    std::string errors() const { return server->errors(); }

    // The model must be one that findFamily knows, since its result is dereferenced unchecked.
    static std::string identityOf(const char* model) { return "ID " + sim::findFamily(model)->identity + "\n"; }

    std::unique_ptr<kit::ServerProcess> server;
    int adapterPort = 0, socketPort = 0;
    int fileLimit = 0;  // the next server's, 0 for as inherited

private:
    int runs_ = 0;
};

TEST_F(KvxSimServe, BothPortsAnswerQueriesAndCarryCurvesBothWays) {
    start({"--model", "kvx270", "--address", "7", "--secondary", "3"});
    Client socket(socketPort), adapter(adapterPort);
    ASSERT_TRUE(socket.connected() && adapter.connected());

    ASSERT_TRUE(socket.send("ID?\n"));
    EXPECT_EQ(socket.line(), identityOf("kvx270"));
    ASSERT_TRUE(adapter.send("++addr\nID?\n++read eoi\n"));
    // The secondary address 3 is reported as 99, which is 96 + 3. The adapter's own answers end in
    // CR LF, while the scope's replies end in a line feed alone.
    EXPECT_EQ(adapter.line(), "7 99\r\n");
    EXPECT_EQ(adapter.line(), identityOf("kvx270"));

    std::string levels;
    // 7 is odd, so the first 256 steps give each byte value once. The curve thus holds line feeds,
    // ESC and '+', which must pass as data on both ports.
    for (int i = 0; i < 500; ++i) levels += char(i * 7);
    const std::string setup = "header off;:allocate:waveform:REF1 500;:data:target REF1;:data:start 1;:CURVE #3500";
    const std::string ask = "data:source REF1;:data:start 1;:data:stop 500;:CURVE?";
    ASSERT_TRUE(socket.send(setup + levels + "\n" + ask + "\n"));
    // The 6 extra bytes are the five of "#3500" (3 digits follow, 500 bytes follow) and the
    // closing line feed, 506 in all.
    EXPECT_EQ(socket.receive(levels.size() + 6), "#3500" + levels + "\n");

    // The reversed curve differs from the first, so the adapter's answer cannot be the curve that
    // the socket port stored before.
    std::string reversed(levels.rbegin(), levels.rend());
    ASSERT_TRUE(adapter.send(escaped(setup + reversed) + "\n" + ask + "\n++read eoi\n"));
    EXPECT_EQ(adapter.receive(reversed.size() + 6), "#3500" + reversed + "\n");
    EXPECT_FALSE(contains(errors(), "WRITE")) << "the bus is traced only with --trace";
}

TEST_F(KvxSimServe, GarbageLeavesTheConnectionsUsable) {
    start();
    Client socket(socketPort), adapter(adapterPort);
    // Whatever the garbage did, the next reply is the identity alone.
    ASSERT_TRUE(socket.send("\x01\x02\xff garbage?\nCURVE #3x\n++frob\n#\nID?\n"));
    EXPECT_EQ(socket.line(), identityOf("kvx910"));
    ASSERT_TRUE(adapter.send("++frob\n\x01\x02\xff garbage\n++addr 99\n++read 300\nID?\n++read eoi\n"));
    EXPECT_EQ(adapter.line(), identityOf("kvx910"));
}

TEST_F(KvxSimServe, AClientThatLeavesMidBlockLeavesTheServerReadyForTheNext) {
    start();
    {
        Client socket(socketPort), adapter(adapterPort);
        // The header announces 100000 bytes and 3 follow; on the adapter 100 are announced and 2
        // follow. Both clients then close at the end of the scope, with the server still expecting
        // the rest.
        ASSERT_TRUE(socket.send("CURVE #6100000abc"));
        ASSERT_TRUE(adapter.send("header off;:CURVE #3100ab"));
    }
    Client socket(socketPort), adapter(adapterPort);
    ASSERT_TRUE(socket.send("ID?\n"));
    EXPECT_EQ(socket.line(), identityOf("kvx910"));
    ASSERT_TRUE(adapter.send("ID?\n++read eoi\n"));
    EXPECT_EQ(adapter.line(), identityOf("kvx910"));
}

TEST_F(KvxSimServe, OversizedMessagesAreDiscardedWithAnErrorLine) {
    start();
    Client socket(socketPort), adapter(adapterPort);
    // One byte over the limit, announced in a well-formed header: the digit count, then the
    // length.
    const std::string length = std::to_string(serve::largestMessage + 1);
    ASSERT_TRUE(socket.send("CURVE #" + std::to_string(length.size()) + length));
    // The block's body is sent although it is too large. It is all line feeds, so no part of it
    // could be taken for a query.
    ASSERT_TRUE(socket.send(std::string(serve::largestMessage + 1, '\n')));
    ASSERT_TRUE(socket.send("\n" + std::string(serve::longestLine + 1, 'A') + "\nID?\n"));
    EXPECT_EQ(socket.line(), identityOf("kvx910"));
    ASSERT_TRUE(adapter.send("++" + std::string(serve::longestLine, 'x') + "\nID?\n++read eoi\n"));
    EXPECT_EQ(adapter.line(), identityOf("kvx910"));
    // The server is ended before its messages are read, so that everything it had to say is in the
    // file.
    ASSERT_EQ(stop(SIGTERM), 0);
    std::string said = errors();
    EXPECT_TRUE(contains(said, "GPIB0 socket: a block of " + length + " bytes")) << said;
    EXPECT_TRUE(contains(said, "GPIB0 socket: more than")) << said;
    EXPECT_TRUE(contains(said, "GPIB0 adapter: a line longer than")) << said;
}

TEST_F(KvxSimServe, ASecondClientWaitsUntilTheFirstLeaves) {
    start();
    auto first = std::make_unique<Client>(socketPort);
    Client second(socketPort);
    ASSERT_TRUE(second.connected());
    // The second client asks before the first does. Once the first has its answer, a server that
    // handled both at once would have had the second's query for longer.
    ASSERT_TRUE(second.send("ID?\n"));
    ASSERT_TRUE(first->send("ID?\n"));
    EXPECT_EQ(first->line(), identityOf("kvx910"));
    EXPECT_TRUE(second.quiet());
    first.reset();
    EXPECT_EQ(second.line(), identityOf("kvx910"));
}

TEST_F(KvxSimServe, ASilentClientIsClosedAfterTheIdleTimeoutAndTheNextServed) {
    start({}, {"--idle-timeout", "0.2"});
    struct Case {
        int port;
        std::string query;
        const char* closed;
    };
    const Case cases[] = {
        {socketPort, "ID?\n", "GPIB0 socket port: a client idle for 200 ms closed"},
        {adapterPort, "ID?\n++read eoi\n", "GPIB0 prologix port: a client idle for 200 ms closed"},
    };
    for (const Case& c : cases) {
        // `silent` connects first and so holds the port. `waiting` can get its answer only after
        // the idle timeout has removed `silent`, which is why its reply is read before the close
        // is checked.
        Client silent(c.port), waiting(c.port);
        ASSERT_TRUE(silent.connected() && waiting.connected());
        ASSERT_TRUE(waiting.send(c.query));
        EXPECT_EQ(waiting.line(), identityOf("kvx910")) << c.closed;
        EXPECT_TRUE(silent.closedByServer()) << c.closed;
        EXPECT_TRUE(contains(errors(), c.closed)) << errors();
    }
}

// A client that sends a byte now and then, well within the idle timeout, has its
// message's time and no more: it is closed, and the one waiting behind it is served.
TEST_F(KvxSimServe, ATricklingClientIsClosedWhenItsMessageTakesTooLong) {
    start({}, {"--message-timeout", "0.3"});
    struct Case {
        int port;
        std::string query;
    };
    const Case cases[] = {{socketPort, "ID?\n"}, {adapterPort, "ID?\n++read eoi\n"}};
    for (const Case& c : cases) {
        Client trickling(c.port), waiting(c.port);
        ASSERT_TRUE(trickling.connected() && waiting.connected());
        std::atomic<bool> stop = false;
        std::thread bytes([&] {
            for (int i = 0; i < 100 && !stop && trickling.send("x"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(waiting.send(c.query));
        EXPECT_EQ(waiting.line(), identityOf("kvx910"));
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));  // not the 5 s it trickles
        stop = true;
        bytes.join();
        EXPECT_TRUE(trickling.closedByServer());
        EXPECT_TRUE(contains(errors(), " port: a client whose message did not arrive whole in its time (")) << errors();
    }
}

// An accept that fails for want of a file (EMFILE) leaves the listener alone a while,
// each wait longer than the last: the loop does not spin on the client that waits in
// the listen queue, and the failure is told once.
TEST_F(KvxSimServe, AnAcceptThatFailsBacksOffAndIsToldOnce) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' run-time opens files of its own while the server starts";
#endif
    fileLimit = 6;  // standard input, output, error, the two listeners, the stop signal
    start();
    Client waiting(socketPort);
    ASSERT_TRUE(waiting.connected());
    const double before = server->processorSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(server->processorSeconds() - before, 0.3);
    EXPECT_EQ(kit::occurrences(errors(), "GPIB0 socket port: cannot accept a client: Too many open files; trying "
                                         "again, less and less often\n"),
              1u)
        << errors();
    EXPECT_EQ(stop(SIGTERM), 0);
}

TEST_F(KvxSimServe, AClientThatStopsReadingIsClosedAfterTheIdleTimeout) {
    start({}, {"--idle-timeout", "0.2"});
    Client greedy(socketPort, 4096);
    // Far more replies than the connection's buffers hold, each a reference's curve.
    std::string queries = "header off;:allocate:waveform:REF1 50000;:data:target REF1;:data:start 1;:CURVE #550000" +
                          std::string(50000, 'x') + "\ndata:source REF1;:data:start 1;:data:stop 50000\n";
    // Each reply is 50008 bytes ("#550000", the 50000 levels, a line feed), so 1000 of them come
    // to about 50 MB against a receive buffer set to 4096.
    for (int i = 0; i < 1000; ++i) queries += "curve?\n";
    greedy.send(queries);  // may not all go: the server stops reading while its replies wait
    Client next(socketPort);
    ASSERT_TRUE(next.send("ID?\n"));
    EXPECT_EQ(next.line(), identityOf("kvx910"));
    EXPECT_TRUE(contains(errors(), "GPIB0 socket port: a client idle for 200 ms closed")) << errors();
}

TEST_F(KvxSimServe, WhatAClientLeavesDoesNotChangeTheNextClientsFirstAnswer) {
    start();
    {
        Client first(adapterPort);
        // The adapter's echo of ++eoi shows that the server has taken what came before it.
        ASSERT_TRUE(first.send("++eoi 0\n++eos 3\nID?\n++auto 1\n++eoi\n"));
        EXPECT_EQ(first.line(), "0\r\n");
        // No line feed ends the text, so an unfinished message is left behind together with a
        // changed address.
        ASSERT_TRUE(first.send("++addr 9\nhalf a mess"));
    }
    Client adapter(adapterPort);
    ASSERT_TRUE(adapter.send("ID?\n++read eoi\n"));
    EXPECT_EQ(adapter.line(), identityOf("kvx910"));
    Client socket(socketPort);
    ASSERT_TRUE(socket.send("ID?\n"));
    EXPECT_EQ(socket.line(), identityOf("kvx910"));
}

// The ports are two interfaces of the scope: half a message at one is not joined to
// a message at the other, and is finished as if nothing had come between.
TEST_F(KvxSimServe, HalfAMessageOnOnePortIsNotJoinedToTheOtherPortsMessage) {
    start();
    Client adapter(adapterPort), socket(socketPort);
    ASSERT_TRUE(adapter.connected() && socket.connected());
    ASSERT_TRUE(socket.send("header off;*CLS\n*IDN?\n"));
    const std::string identity = socket.line();
    ASSERT_FALSE(identity.empty());
    // The echo of ++eoi shows that the half message has reached the scope.
    ASSERT_TRUE(adapter.send("++eoi 0\nDATA:STOP 1\n++eoi\n"));
    EXPECT_EQ(adapter.line(), "0\r\n");
    ASSERT_TRUE(socket.send("*IDN?\n"));
    EXPECT_EQ(socket.line(), identity);
    ASSERT_TRUE(adapter.send("++eoi 1\n;:DATA:STOP?\n++read eoi\n"));
    EXPECT_EQ(adapter.line(), "1\n");
    ASSERT_TRUE(socket.send("ALLEV?\n"));
    EXPECT_EQ(socket.line(), "0,\"No events to report - queue empty\"\n");
}

// The socket port reads whether its reply waits from the scope, not by a serial poll,
// which would take away the service request that the adapter's client waits for.
TEST_F(KvxSimServe, AServiceRequestSurvivesASocketClientsQuery) {
    start();
    Client adapter(adapterPort), socket(socketPort);
    ASSERT_TRUE(adapter.connected() && socket.connected());
    ASSERT_TRUE(adapter.send("*ESE 255;*SRE 32;*CLS;FOO\n++srq\n"));
    EXPECT_EQ(adapter.line(), "1\r\n");
    ASSERT_TRUE(socket.send("*IDN?\n"));
    EXPECT_FALSE(socket.line().empty());
    ASSERT_TRUE(adapter.send("++srq\n++spoll\n++srq\n"));
    EXPECT_EQ(adapter.line(), "1\r\n");
    EXPECT_EQ(adapter.line(), "96\r\n");  // RQS and ESB; the poll ends the request
    EXPECT_EQ(adapter.line(), "0\r\n");
}

TEST_F(KvxSimServe, ProblemsAreToldOnceAConnectionWithTheirCount) {
    start();
    {
        Client socket(socketPort);
        std::string garbage;
        // Each line is one character over the limit, giving 100 separate problems on one
        // connection.
        for (int i = 0; i < 100; ++i) garbage += std::string(serve::longestLine + 1, 'A') + "\n";
        ASSERT_TRUE(socket.send(garbage + "ID?\n"));
        EXPECT_EQ(socket.line(), identityOf("kvx910"));
    }
    ASSERT_EQ(stop(SIGTERM), 0);
    std::string said = errors();
    EXPECT_EQ(kit::occurrences(said, "socket: more than"), 1u) << said;
    // The count covers the first problem too, although that one also has its own line. Two lines
    // in all are expected, not 100.
    EXPECT_EQ(kit::occurrences(said, "socket: 100 messages with too much text on this connection"), 1u) << said;
    EXPECT_EQ(kit::occurrences(said, "\n"), 2u) << said;
}

TEST_F(KvxSimServe, ABurstOfWaitingClientsIsServedInTurn) {
    start();
    // The holder occupies the port, so all 200 clients have to queue; a queue that is too short
    // shows as a client that is not connected.
    auto holder = std::make_unique<Client>(socketPort);
    ASSERT_TRUE(holder->send("ID?\n"));
    ASSERT_EQ(holder->line(), identityOf("kvx910"));
    std::vector<std::unique_ptr<Client>> waiting;
    for (int i = 0; i < 200; ++i) {
        waiting.push_back(std::make_unique<Client>(socketPort));
        ASSERT_TRUE(waiting.back()->connected()) << i;
        ASSERT_TRUE(waiting.back()->send("ID?\n")) << i;
    }
    holder.reset();
    for (size_t i = 0; i < waiting.size(); ++i) {
        EXPECT_EQ(waiting[i]->line(), identityOf("kvx910")) << i;
        // Leaving frees the port for the next in line. If the server took the clients out of
        // order, the one read here would wait behind another that has not left, and its line would
        // come back empty.
        waiting[i].reset();
    }
}

// What a client changed is saved a little later without a word, and before *OPC?
// says 1: a server killed without a chance to save at the end keeps it.
TEST_F(KvxSimServe, TheScopeIsSavedWhenAClientChangesItNotOnlyAtTheEnd) {
    std::string levels;
    for (int i = 0; i < 500; ++i) levels += char(i * 3);
    const std::string setup = "header off;:allocate:waveform:REF1 500;:data:target REF1;:data:start 1;:CURVE #3500";
    const std::string ask = "header off;:data:source REF1;:data:start 1;:data:stop 500;:CURVE?\n";
    for (bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed ? "*OPC?" : "a while");
        std::filesystem::remove_all(file("scope"));
        start({"--sim-state", file("scope")});
        {
            Client socket(socketPort);
            if (confirmed) {
                ASSERT_TRUE(socket.send(setup + levels + ";*OPC?\n"));
                EXPECT_EQ(socket.line(), "1\n");
            } else {
                ASSERT_TRUE(socket.send(setup + levels + "\nID?\n"));
                EXPECT_EQ(socket.line(), identityOf("kvx910"));
                std::this_thread::sleep_for(std::chrono::seconds(1));  // five times the delay of a save
            }
        }
        stop(SIGKILL);  // no chance to save at the end

        start({"--sim-state", file("scope")});
        Client socket(socketPort);
        ASSERT_TRUE(socket.send(ask));
        EXPECT_EQ(socket.receive(levels.size() + 6), "#3500" + levels + "\n");
        stop(SIGKILL);
    }
}

// A save that fails is an execution error on the scope, and *OPC? does not say 1.
TEST_F(KvxSimServe, ASaveThatFailsIsAnExecutionErrorAndNoCompletion) {
    start({"--sim-state", file("scope")});
    std::filesystem::create_directories(file("scope/scope.txt"));  // what no save can replace
    Client socket(socketPort);
    ASSERT_TRUE(socket.send("header off;:acq:mode envelope;*OPC?\n"));
    EXPECT_EQ(socket.line(), "0\n");
    ASSERT_TRUE(socket.send("*ESR?;:ALLEV?\n"));
    EXPECT_EQ(socket.line(), "144;401,\"Power on\",200,\"Execution error; the state is not saved: will not write " +
                                 file("scope") + "/scope.txt: it is a folder, not a regular file\"\n");
    std::filesystem::remove(file("scope/scope.txt"));
    ASSERT_TRUE(socket.send("*OPC?;*ESR?\n"));
    EXPECT_EQ(socket.line(), "1;0\n");
    EXPECT_EQ(stop(SIGTERM), 0) << errors();
    EXPECT_EQ(kit::occurrences(errors(), "it is a folder"), 1u) << errors();
    EXPECT_TRUE(contains(kit::fileText(file("scope/scope.txt")), "mode ENVELOPE\n"));
}

// The served scope's folder is the server's alone: another kvx waits, then gives
// up, and a second server does not start on it.
TEST_F(KvxSimServe, TheServerHoldsItsStateFolderWhileItServes) {
    start({"--sim-state", file("scope")});
    struct Case {
        std::string arguments;
        std::string said;
    };
    const Case cases[] = {
        {"--lock-wait 0.1 --sim-state " + file("scope") + " acquire CH1 -o " + file("ch1.isf"),
         "kvx: another run still uses " + file("scope") + " after 0.1 s of waiting"},
        {"--lock-wait 0.1 --sim-state " + file("scope") + " sim serve --listen 127.0.0.1:0 --socket-listen 127.0.0.1:0",
         "kvx: another run still uses " + file("scope")},
    };
    for (const Case& c : cases) {
        kit::CommandRun refused = kit::runKvx(c.arguments);
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_TRUE(contains(refused.output, "kvx: waiting for another kvx that uses the simulated scope in " +
                                                 file("scope") + "\n"))
            << refused.output;
        EXPECT_TRUE(contains(refused.output, c.said)) << refused.output;
    }
    // The refused acquisition must not leave an output file either. The same command succeeds
    // below once the server has ended and released the folder.
    EXPECT_FALSE(std::filesystem::exists(file("ch1.isf")));
    EXPECT_EQ(stop(SIGTERM), 0) << errors();
    EXPECT_EQ(kit::runKvx("--sim-state " + file("scope") + " acquire CH1 -o " + file("ch1.isf")).status, 0);
}

TEST_F(KvxSimServe, AStopSignalEndsItWithSuccessAndKeepsTheScope) {
    for (int signal : {SIGTERM, SIGINT}) {
        // Each signal starts from a new scope. With the folder of the first round, the mode would
        // already be envelope and `before` would equal `after`.
        std::filesystem::remove_all(file("scope"));
        start({"--sim-state", file("scope")});
        std::string before, after;
        {
            Client socket(socketPort);
            ASSERT_TRUE(socket.send("acq:mode?\nacq:mode envelope\nacq:mode?\n"));
            before = socket.line();
            after = socket.line();
        }
        ASSERT_NE(before, after);
        EXPECT_EQ(stop(signal), 0) << signal << "\n" << errors();

        start({"--sim-state", file("scope")});
        Client socket(socketPort);
        ASSERT_TRUE(socket.send("acq:mode?\n"));
        EXPECT_EQ(socket.line(), after) << signal;
        EXPECT_EQ(stop(signal), 0) << signal << "\n" << errors();
    }
}

TEST_F(KvxSimServe, SimSettingsApplyToTheServedScope) {
    std::vector<std::string> modes;
    for (const char* setting : {"mode=sample", "mode=envelope"}) {
        start({"--sim", setting});
        Client socket(socketPort);
        ASSERT_TRUE(socket.send("acq:mode?\n"));
        modes.push_back(socket.line());
        EXPECT_EQ(stop(SIGTERM), 0) << errors();
    }
    // The replies are compared with each other, not with fixed text. Without this check, a first
    // reply that never came would pass as different from the second.
    EXPECT_FALSE(modes[0].empty());
    EXPECT_NE(modes[0], modes[1]);
}

TEST_F(KvxSimServe, TraceShowsTheBusOnStandardError) {
    start({"--trace"});
    Client socket(socketPort);
    ASSERT_TRUE(socket.send("ID?\n"));
    EXPECT_EQ(socket.line(), identityOf("kvx910"));
    ASSERT_EQ(stop(SIGTERM), 0);
    EXPECT_TRUE(contains(errors(), "GPIB0 WRITE \"ID?\" END\n")) << errors();
}

TEST_F(KvxSimServe, BadListenAddressesAreRefused) {
    int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, and getsockname then reads back which one. The
    // socket stays open and listening until the cases are done, so that port is surely taken.
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    socklen_t length = sizeof address;
    getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string taken = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    struct Case {
        std::string arguments;
        std::string said;
    };
    // Port 0 again, so the other address of a case cannot be what makes it fail.
    const std::string free = "127.0.0.1:0";
    const Case cases[] = {
        {"--listen nowhere --socket-listen " + free, "kvx: --listen: 'nowhere' is not ADDR:PORT"},
        {"--listen :1234 --socket-listen " + free, "kvx: --listen: ':1234' is not ADDR:PORT"},
        {"--listen 1234", "kvx: --listen: '1234' is not ADDR:PORT"},
        {"--listen " + free + " --socket-listen 127.0.0.1:65536",
         "kvx: --socket-listen: '127.0.0.1:65536' is not ADDR:PORT"},
        {"--listen " + free + " --socket-listen 127.0.0.1:x", "kvx: --socket-listen: '127.0.0.1:x' is not ADDR:PORT"},
        {"--listen " + taken + " --socket-listen " + free, "kvx: cannot listen at " + taken},
    };
    for (const Case& c : cases) {
        kit::CommandRun run = kit::runKvx("sim serve " + c.arguments);
        // An address that does not read is a usage error; one that is taken is a failure.
        EXPECT_EQ(run.status, contains(c.said, "cannot listen") ? 1 : 2) << c.arguments << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, c.said)) << c.arguments << "\n" << run.output;
    }
    close(busy);

    // Naming a simulated bus together with sim serve is refused as a usage error as well.
    kit::CommandRun run = kit::runKvx("--bus sim:kvx920@5 sim serve");
    EXPECT_EQ(run.status, 2) << run.output;
}

}  // namespace
