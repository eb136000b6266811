// The VXI-11 gateway's sockets: the core, abort and portmapper ports over real TCP
// connections, many clients at once, and input that breaks a connection (fragments
// that claim far more than a record may hold, a client that goes mid-record or with
// a lock held) while every other client is served; and the server's idle and message
// timeouts, which close a silent or trickling client but never one whose call waits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "gpib/config.h"
#include "gpib/rpc_client.h"
#include "gpib/rpc_record.h"
#include "gpib/vxi11_messages.h"
#include "kit/bus_kit.h"
#include "kit/vxi11_kit.h"

namespace {

using namespace gpib;
namespace procedures = vxi11::procedures;
namespace errors = vxi11::errors;

// The most a test client waits for a connection or an answer. It has to stay longer than the lock
// timeouts sent through this client, of which the longest is 4000 ms, or the client would give up
// before the gateway answers.
constexpr DWORD patienceMs = 5000;

StreamDevice loopback(uint16_t port) { return {true, "127.0.0.1", port, ""}; }

// A client of one channel, by the project's own RPC client.
class Session {
public:
    Session(uint16_t port, uint32_t program = vxi11::coreProgram, uint32_t version = vxi11::programVersion)
        : program_(program), version_(version) {
        EXPECT_EQ(client_.connect(loopback(port), patienceMs), "");
    }
    // Makes a call that must succeed at RPC level and decodes its results; a VXI-11 error is left
    // in them for the caller to check. The results start out cleared, so after a failure the test
    // goes on with zeros instead of chance values.
    template <class Results, class Parms> Results call(uint32_t procedure, const Parms& parms) {
        std::string_view bytes;
        std::string problem;
        Results results{};
        rpc::CallStatus status = client_.call(program_, version_, procedure, vxi11::encode(parms), patienceMs, bytes, problem);
        EXPECT_EQ(status, rpc::CallStatus::done) << problem;
        EXPECT_TRUE(vxi11::decode(bytes, results));
        return results;
    }
    // For calls that may be refused: it hands back the status and the problem text and leaves both
    // for the test to judge.
    rpc::CallStatus rawCall(uint32_t procedure, const std::string& arguments, std::string& problem) {
        std::string_view bytes;
        return client_.call(program_, version_, procedure, arguments, patienceMs, bytes, problem);
    }
    int32_t link(const char* device, bool lock = false) {
        auto resp = call<vxi11::CreateLinkResp>(procedures::createLink, vxi11::CreateLinkParms{1, lock, 0, device});
        EXPECT_EQ(resp.error, errors::none);
        return resp.link;
    }
    std::string query(int32_t link, std::string_view message) {
        EXPECT_EQ(call<vxi11::WriteResp>(procedures::deviceWrite,
                                         vxi11::WriteParms{link, 1000, 0, vxi11::flags::end, message})
                      .error,
                  errors::none);
        // Text in decoded results is a view into bytes held elsewhere, so the data is copied into
        // a string before it is returned.
        auto read = call<vxi11::ReadResp>(procedures::deviceRead, vxi11::ReadParms{link, 4096, 1000, 0, 0, 0});
        return std::string(read.data);
    }
    void close() { client_.close(); }

private:
    rpc::Client client_{size_t(1) << 20};
    uint32_t program_, version_;
};

// A bare TCP connection, for bytes that the RPC client would never send and for calls whose reply
// must not be waited for. The caller owns the descriptor and closes it. The connect can succeed
// before the server has accepted the client, so success here does not yet mean that the server
// keeps it.
int rawConnection(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Waits for the server to close the connection: true when it did.
bool closedByServer(int fd) {
    // recv() returns 0 only when the other side has closed in an orderly way. The receive timeout
    // of 5 seconds turns a connection that stays open into -1, hence false, where the test would
    // otherwise hang. A byte that arrives counts as not closed too.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
}

// Also used for record marks, where the top bit means the last fragment and the other 31 bits give
// its length: word(0x80000100) announces a last fragment of 256 bytes.
std::string word(uint32_t value) { return vxi11::encode(portmap::Port{value}); }

class Vxi11Ports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(configure("GPIB1 sim scope=kvx910@5"), "");
        traceTo(nullptr);
        // The gateway serves board 1, yet clients call it gpib0: the interface name in a link is
        // the gateway's own and does not follow the number of the board behind it.
        gateway.emplace(1, std::vector<BusAddress>{{5, noSecondary}});
        ASSERT_EQ(gateway->error, "");
    }
    void TearDown() override {
        // The gateway goes first because it works on the configured board, which must not be reset
        // under it. The trace is cleared last, so that lines left while the gateway shuts down
        // cannot satisfy traced() in a later test.
        gateway.reset();
        resetConfiguration();
        clearTrace();
    }
    // Looks for the text anywhere within a trace line, so a test can give just the part it is
    // about.
    bool traced(const std::string& text) {
        for (const std::string& line : kit::traceTexts())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Runs a new client through connecting, linking and a query, to show that the server still
    // accepts newcomers after what the test has done to it.
    void servesAnother() {
        Session other(gateway->corePort);
        EXPECT_EQ(other.query(other.link("gpib0,5"), "ID?"), "ID ORN/KVX 910,V1.2\n");
    }

    std::optional<kit::GatewayThread> gateway;
};

struct BrokenStream {
    const char* name;
    std::string bytes;
    // Where this is false the server may go on waiting for the rest of the bytes or may ignore the
    // record. The test then does not check the state of the connection, only that others are
    // served.
    bool closed;        // the server closes the connection
    const char* trace;  // part of a trace line it leaves, "" for none
};
void PrintTo(const BrokenStream& c, std::ostream* out) { *out << c.name; }

class Vxi11PortsBrokenStreams : public Vxi11Ports, public ::testing::WithParamInterface<BrokenStream> {};

TEST_P(Vxi11PortsBrokenStreams, CloseOrWaitAndTheOtherClientsGoOn) {
    // Connected before the broken client, so that its query checks a client that was there all
    // along. The one in servesAnother() comes after and checks that new ones get in.
    Session before(gateway->corePort);
    int32_t link = before.link("gpib0,5");
    int fd = rawConnection(gateway->corePort);
    // MSG_NOSIGNAL turns a write to a connection that the server has already closed into an error,
    // where SIGPIPE would end the whole test program.
    ASSERT_EQ(::send(fd, GetParam().bytes.data(), GetParam().bytes.size(), MSG_NOSIGNAL), ssize_t(GetParam().bytes.size()));
    if (GetParam().closed) {
        EXPECT_TRUE(closedByServer(fd));
    }
    EXPECT_EQ(before.query(link, "ID?"), "ID ORN/KVX 910,V1.2\n");
    ::close(fd);
    servesAnother();
    if (*GetParam().trace) {
        EXPECT_TRUE(traced(GetParam().trace));
    }
}

// The mark 0xFFFFFFFF is the last-fragment bit plus a length of 2147483647. In the second case the
// limit falls on the sum: 4096 bytes received and 16777217 announced make 16781313, one more than
// the 16781312 allowed. Both are refused on the mark alone, as the announced bytes are never sent.
// The cut record announces 256 bytes and brings 100, and the reply consists of a transaction
// number and message type 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vxi11PortsBrokenStreams,
    ::testing::Values(
        BrokenStream{"fragment_of_2_gigabytes", word(0xFFFFFFFF) + "abcd", true,
                     "vxi11: a fragment of 2147483647 bytes after 0, beyond the 16781312 bytes a record may hold; "
                     "connection closed"},
        BrokenStream{"fragments_over_the_limit", word(4096) + std::string(4096, 'x') + word(0x80000000 | ((16u << 20) + 1)),
                     true, "a fragment of 16777217 bytes after 4096, beyond the 16781312 bytes a record may hold"},
        BrokenStream{"cut_in_a_header", "\x80\x00", false, ""},
        BrokenStream{"cut_in_a_record", word(0x80000100) + std::string(100, 'x'), false, ""},
        BrokenStream{"a_reply_not_a_call", word(0x80000008) + word(1) + word(1), false, ""},
        BrokenStream{"garbage_record", word(0x80000006) + "abcdef", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vxi11Ports, ARecordThatIsNoCallGetsNoReplyAndTheNextCallIsAnswered) {
    int fd = rawConnection(gateway->corePort);
    std::string stream;
    rpc::appendRecord(stream, word(1) + word(1));
    // Both records leave in a single send, so the server has to split the stream by the record
    // marks. Link 99 was never created, which gives the call a short and known answer.
    rpc::appendRecord(stream, rpc::callMessage({7, vxi11::coreProgram, 1, procedures::destroyLink, {}}, word(99)));
    ASSERT_EQ(::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL), ssize_t(stream.size()));
    // Four bytes of record mark, then 28 of reply: six words of header (transaction number,
    // message type, reply state, the two of an empty verifier, accept status) and one word for the
    // error. Since the first reply to arrive has number 7, the first record got none.
    std::string reply(4 + 28, '\0');
    ASSERT_EQ(::recv(fd, reply.data(), reply.size(), MSG_WAITALL), ssize_t(reply.size()));
    rpc::Reply parsed;
    ASSERT_TRUE(rpc::readReply(std::string_view(reply).substr(4), 7, parsed));
    vxi11::ErrorResp error;
    ASSERT_TRUE(vxi11::decode(parsed.results, error));
    EXPECT_EQ(error.error, errors::invalidLink);
    ::close(fd);
}

TEST_F(Vxi11Ports, AClientThatVanishesWithALockFreesIt) {
    Session holder(gateway->corePort);
    holder.link("gpib0,5", true);
    Session other(gateway->corePort);
    int32_t link = other.link("gpib0,5");
    // Without the wait flag the refusal comes at once, which proves that the lock is held before
    // its holder goes.
    EXPECT_EQ(other.call<vxi11::ErrorResp>(procedures::deviceLock, vxi11::LockParms{link, 0, 0}).error,
              errors::lockedByAnother);
    // A wait for the lock, answered once the holder's connection is gone.
    holder.close();
    // The server may not have noticed the closed connection yet when this call arrives. Waiting up
    // to 3000 ms makes the result independent of which of the two it sees first.
    EXPECT_EQ(other.call<vxi11::ErrorResp>(procedures::deviceLock, vxi11::LockParms{link, vxi11::flags::waitLock, 3000})
                  .error,
              errors::none);
    EXPECT_EQ(other.query(link, "ID?"), "ID ORN/KVX 910,V1.2\n");
}

TEST_F(Vxi11Ports, DeviceAbortOnTheAbortPortEndsACallThatWaitsOnTheCorePort) {
    Session holder(gateway->corePort);
    holder.link("gpib0,5", true);
    int32_t waiter = Session(gateway->corePort).link("gpib0,5");  // the link goes with its connection
    (void)waiter;
    Session other(gateway->corePort);
    int32_t link = other.link("gpib0,5");
    // A Session blocks until its call is answered, but here the abort has to be sent while the
    // call is still waiting. The raw socket allows the test to send the call now and read its
    // reply later.
    int fd = rawConnection(gateway->corePort);
    std::string stream;
    rpc::appendRecord(stream, rpc::callMessage({1, vxi11::coreProgram, 1, procedures::createLink, {}},
                                               vxi11::encode(vxi11::CreateLinkParms{1, false, 0, "gpib0,5"})));
    ::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL);
    // The record mark, 24 bytes of reply header and four words of results: the error, the link,
    // the abort port and the largest receive size.
    std::string created(4 + 40, '\0');
    ASSERT_EQ(::recv(fd, created.data(), created.size(), MSG_WAITALL), ssize_t(created.size()));
    rpc::Reply parsed;
    ASSERT_TRUE(rpc::readReply(std::string_view(created).substr(4), 1, parsed));
    vxi11::CreateLinkResp resp;
    ASSERT_TRUE(vxi11::decode(parsed.results, resp));
    // The raw client's lock waits a minute; the abort ends it.
    stream.clear();
    rpc::appendRecord(stream, rpc::callMessage({2, vxi11::coreProgram, 1, procedures::deviceLock, {}},
                                               vxi11::encode(vxi11::LockParms{resp.link, vxi11::flags::waitLock, 60000})));
    ::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL);
    // The port comes from the create_link reply, as it would for a real client, so this also
    // checks that the announced port is the one being served.
    uint16_t abortPort = uint16_t(resp.abortPort);
    Session abort(abortPort, vxi11::abortProgram);
    EXPECT_EQ(abort.call<vxi11::ErrorResp>(procedures::deviceAbort, vxi11::LinkParms{resp.link}).error, errors::none);
    std::string aborted(4 + 28, '\0');
    ASSERT_EQ(::recv(fd, aborted.data(), aborted.size(), MSG_WAITALL), ssize_t(aborted.size()));
    // Transaction number 2 belongs to the lock call, so this is the late reply to it. The abort's
    // own reply has already come in on the other connection.
    ASSERT_TRUE(rpc::readReply(std::string_view(aborted).substr(4), 2, parsed));
    vxi11::ErrorResp error;
    ASSERT_TRUE(vxi11::decode(parsed.results, error));
    EXPECT_EQ(error.error, errors::aborted);
    ::close(fd);
    // The abort ended the wait but left the lock with its holder, so a third client is still
    // refused.
    EXPECT_EQ(other.call<vxi11::ErrorResp>(procedures::deviceLock, vxi11::LockParms{link, 0, 0}).error,
              errors::lockedByAnother);
}

TEST_F(Vxi11Ports, ThePortmapperGivesTheCoreChannelAndNothingElse) {
    std::string problem;
    EXPECT_EQ(rpc::portOf(loopback(gateway->portmapperPort), vxi11::coreProgram, 1, patienceMs, problem),
              gateway->corePort)
        << problem;
    // A program that is not registered is no RPC failure: the portmapper answers with port 0, and
    // the client turns that into its own message.
    EXPECT_EQ(rpc::portOf(loopback(gateway->portmapperPort), 100003, 3, patienceMs, problem), 0);
    EXPECT_EQ(problem, "portmapper: the program is not registered");
    Session portmapper(gateway->portmapperPort, portmap::program, portmap::version);
    EXPECT_EQ(portmapper.rawCall(5, "", problem), rpc::CallStatus::failed);
    EXPECT_EQ(problem, "the server answered PROC_UNAVAIL");
    // The procedure takes four words (program, version, protocol and port), so a single one is too
    // short to decode.
    EXPECT_EQ(portmapper.rawCall(portmap::getPortProcedure, word(1), problem), rpc::CallStatus::failed);
    EXPECT_EQ(problem, "the server answered GARBAGE_ARGS");
    // The version is refused before the arguments are decoded: they are empty here and would
    // otherwise count as garbage.
    Session wrongVersion(gateway->portmapperPort, portmap::program, 3);
    EXPECT_EQ(wrongVersion.rawCall(portmap::getPortProcedure, "", problem), rpc::CallStatus::failed);
    EXPECT_EQ(problem, "the server answered PROG_MISMATCH");
    Session core(gateway->corePort, vxi11::interruptProgram);
    EXPECT_EQ(core.rawCall(30, "", problem), rpc::CallStatus::failed);
    EXPECT_EQ(problem, "the server answered PROG_UNAVAIL");
}

TEST_F(Vxi11Ports, ClientsBeyondTheLimitAreClosedAtOnceAndTheOthersServed) {
    std::vector<int> clients;
    // Idle connections take up places just as busy ones do. The limit is 64, the number in the
    // trace line checked at the end.
    for (size_t i = 0; i < serve::largestVxi11Clients; ++i) clients.push_back(rawConnection(gateway->corePort));
    int oneTooMany = rawConnection(gateway->corePort);
    // The surplus client still manages to connect; it learns that it is refused when the server
    // closes the connection without an answer.
    EXPECT_TRUE(closedByServer(oneTooMany));
    ::close(oneTooMany);
    for (int fd : clients) ::close(fd);
    // The places come free once the server has seen the closes.
    bool served = false;
    // Up to 250 tries, 20 ms apart, allow about five seconds. A probe that comes too early is
    // closed like the surplus client, so its call may fail and is made with rawCall(), which does
    // not count that as an error of the test.
    for (int tries = 0; tries < 250 && !served; ++tries) {
        Session probe(gateway->corePort);
        std::string problem;
        served = probe.rawCall(procedures::createLink, vxi11::encode(vxi11::CreateLinkParms{1, false, 0, "gpib0,5"}),
                               problem) == rpc::CallStatus::done;
        if (!served) ::usleep(20000);
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(traced("vxi11: a client beyond 64 closed at once"));
}

// The timeouts of the server's ports, short, on a gateway of their own.
class Vxi11PortsTimeouts : public Vxi11Ports {
protected:
    // Replaces the gateway that SetUp() started by one with other timeouts on the same board. The
    // first value is the idle time and the second the time a record may take to arrive, both in
    // milliseconds. The ports may differ from before, so clients are connected after this call.
    void start(serve::ClientTimeouts timeouts) {
        gateway.reset();
        gateway.emplace(1, std::vector<BusAddress>{{5, noSecondary}}, timeouts);
        ASSERT_EQ(gateway->error, "");
    }
};

TEST_F(Vxi11PortsTimeouts, IdleClientsAreClosedTheirLocksFreedAndTheNextServed) {
    start({300, 0, serve::defaultMinimumRate});
    Session holder(gateway->corePort);
    holder.link("gpib0,5", true);
    std::vector<int> clients;
    // Counts from 1 because the holder has one of the 64 places. The server is thus full, and a
    // new client can get in only once idle ones have been closed.
    for (size_t i = 1; i < serve::largestVxi11Clients; ++i) clients.push_back(rawConnection(gateway->corePort));
    for (int fd : clients) {
        EXPECT_TRUE(closedByServer(fd));
        ::close(fd);
    }
    // The holder went idle first: its lock is free for the next client.
    Session next(gateway->corePort);
    // Asks for the lock with a lock timeout of 0, so it succeeds only if the lock is already free
    // at that moment.
    auto resp = next.call<vxi11::CreateLinkResp>(procedures::createLink, vxi11::CreateLinkParms{1, true, 0, "gpib0,5"});
    EXPECT_EQ(resp.error, errors::none);
    EXPECT_EQ(next.query(resp.link, "ID?"), "ID ORN/KVX 910,V1.2\n");
    EXPECT_TRUE(traced("vxi11: a client idle for 300 ms closed"));
}

TEST_F(Vxi11PortsTimeouts, ACallThatWaitsLongerThanTheIdleTimeIsNotCut) {
    // The idle time of 200 ms is much shorter than both waits. The read is answered after about
    // 800 ms, the holder then sits idle for 200 ms and is closed, and so the waiter gets the lock
    // after about one second, well within its 4000 ms.
    start({200, 200, serve::defaultMinimumRate});
    Session holder(gateway->corePort);
    int32_t held = holder.link("gpib0,5", true);
    Session waiter(gateway->corePort);
    int32_t link = waiter.link("gpib0,5");
    // The holder's read finds nothing and waits out its timeout; the waiter waits on the
    // lock until the holder, idle after its read, is closed and its lock goes.
    auto read = std::async(std::launch::async, [&] {
        return holder.call<vxi11::ReadResp>(procedures::deviceRead, vxi11::ReadParms{held, 4096, 800, 0, 0, 0});
    });
    auto lock = std::async(std::launch::async, [&] {
        return waiter.call<vxi11::ErrorResp>(procedures::deviceLock, vxi11::LockParms{link, vxi11::flags::waitLock, 4000});
    });
    // A timeout reported by the device read shows that the holder's connection lasted through the
    // whole wait. Had it been cut as idle, the call would have failed at RPC level.
    EXPECT_EQ(read.get().error, errors::ioTimeout);
    EXPECT_EQ(lock.get().error, errors::none);
    EXPECT_EQ(waiter.query(link, "ID?"), "ID ORN/KVX 910,V1.2\n");
    EXPECT_TRUE(traced("vxi11: a client idle for 200 ms closed"));
}

TEST_F(Vxi11PortsTimeouts, ARecordThatDoesNotArriveWholeInItsTimeClosesItsClient) {
    start({0, 300, serve::defaultMinimumRate});
    int fd = rawConnection(gateway->corePort);
    // The mark announces 256 bytes and only 100 follow, so the record can never be completed. The
    // idle time is 0 in this test, which leaves the 300 ms for a whole record as the limit that
    // closes the client.
    std::string part = word(0x80000100) + std::string(100, 'x');
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
    EXPECT_TRUE(closedByServer(fd));
    ::close(fd);
    EXPECT_TRUE(traced("vxi11: a client whose record did not arrive whole in its time (0 bytes) closed"));
    servesAnother();
}

}  // namespace
