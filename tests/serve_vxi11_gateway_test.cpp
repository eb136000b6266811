// The simulated bus as a VXI-11 gateway, call by call and without sockets: links to
// the scopes and to the interface, data both ways, the board-level operations of the
// interface link, locks and their waits, the abort channel, and every kind of bad
// call answered with its RPC or VXI-11 error while the other clients go on.
#include <gtest/gtest.h>

#include "gpib/boards.h"
#include "gpib/config.h"
#include "gpib/rpc_message.h"
#include "gpib/rpc_record.h"
#include "gpib/trace.h"
#include "gpib/vxi11_messages.h"
#include "serve/vxi11_gateway.h"

namespace {

using namespace gpib;
using namespace std::chrono_literals;
namespace errors = vxi11::errors;
namespace procedures = vxi11::procedures;
using serve::GatewayClock;

// One fixed instant stands for the present in these tests. Time reaches the gateway as an
// argument, so it passes only where a test hands over a later value such as start + 999ms. That
// lets a deadline be checked to the millisecond without sleeping.
const GatewayClock::time_point start = GatewayClock::now();

// Each test gets a fresh simulated bus with two scopes and a gateway over it. No sockets or
// threads are involved: a test hands records to the gateway under a connection number of its
// choice, and calls due() itself to let waiting calls finish.
class Gateway : public ::testing::Test {
protected:
    void SetUp() override {
        // The order of the steps counts: board(0) needs the configuration, and the gateway is
        // built on a controller that has already taken control of the bus. ASSERT stops the set-up
        // on a bad configuration, before anything uses the board.
        ASSERT_EQ(configure("GPIB0 sim scope=kvx920@5 scope=kvx270@7,2"), "");
        traceTo(nullptr);
        serve::Controller controller{0, board(0), 0};
        serve::takeControl(controller);
        gateway.emplace(controller, std::vector<BusAddress>{{5, noSecondary}, {7, 2}});
        // Nothing listens on this port. The number only has to come back in the answer to
        // create_link, which is how a client learns where to send its aborts.
        gateway->setAbortPort(4321);
    }
    void TearDown() override { resetConfiguration(); }

    std::optional<serve::Vxi11Gateway> gateway;
};

// A reply as the gateway gives it, without its record mark, which must be right.
std::string unmarked(const std::string& marked) {
    // EXPECT lets the test go on after a failure, so the return below is needed as well: substr(4)
    // would throw on a string shorter than four bytes.
    EXPECT_GE(marked.size(), 4u);
    if (marked.size() < 4) return "";
    // The right mark is found by framing the same payload again and comparing the first four
    // bytes. A reply of 28 bytes must carry 80 00 00 1C, the last-fragment bit plus the length, so
    // a reply split into several fragments would fail here.
    std::string expected;
    rpc::appendRecord(expected, marked.substr(4));
    EXPECT_EQ(marked.substr(0, 4), expected.substr(0, 4));
    return marked.substr(4);
}

// Hands one record to the core channel and gives the reply without its mark. An empty optional
// means that there is no reply now, either because the call waits and will be answered through
// due(), or because the record was no call. In both cases the gateway must have left the output
// empty.
std::optional<std::string> coreReply(serve::Vxi11Gateway& gateway, serve::ConnectionId id, const std::string& record,
                                     GatewayClock::time_point now) {
    std::string out;
    if (!gateway.coreRecord(id, record, now, out)) {
        EXPECT_EQ(out, "");
        return std::nullopt;
    }
    return unmarked(out);
}

// One client connection of the core channel.
struct Client {
    Client(serve::Vxi11Gateway& gateway, serve::ConnectionId id) : gateway(gateway), id(id) {}
    serve::Vxi11Gateway& gateway;
    serve::ConnectionId id;
    // send() uses the number and then steps it, so the call sent last has xid - 1. The step is
    // taken for calls that are left waiting too.
    uint32_t xid = 1;
    std::string last;  // the last reply of call(), into which its results' opaques point

    // Sends one call at the given time and returns its raw reply, or nothing if it waits. Program
    // and version can be replaced so that calls to the wrong ones take the same path as good ones.
    std::optional<std::string> send(uint32_t procedure, const std::string& arguments,
                                    GatewayClock::time_point now = start, uint32_t program = vxi11::coreProgram,
                                    uint32_t version = vxi11::programVersion) {
        return coreReply(gateway, id, rpc::callMessage({xid++, program, version, procedure, {}}, arguments), now);
    }

    // The results of a successful call, as `Results`.
    template <class Results> static Results resultsOf(const std::string& record) {
        // The transaction number is taken from the record itself, so this does not check which
        // call is answered. That suits replies from due(), where the caller has only the record.
        // Results with text or data may point into the record, so the record has to outlive them.
        rpc::Reply reply;
        Results results;
        EXPECT_TRUE(rpc::readReply(record, uint32_t(readXid(record)), reply));
        EXPECT_TRUE(reply.accepted && reply.status == rpc::AcceptStatus::success);
        EXPECT_TRUE(vxi11::decode(reply.results, results));
        return results;
    }
    static uint32_t readXid(const std::string& record) {
        // The cast to unsigned char comes first because a plain char may be signed: the byte 0x80
        // would otherwise widen to 0xFFFFFF80 and spoil the bits above it. The number is stored
        // high byte first, so 00 00 01 02 gives 258.
        auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(record[i])); };
        return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    }

    // For calls that must be answered at once; one that waits is a test failure and yields default
    // results. The reply is moved to the member before it is decoded, because views into the local
    // copy would dangle on return. The next call() replaces it, so data has to be compared or
    // copied before then.
    template <class Results, class Parms> Results call(uint32_t procedure, const Parms& parms) {
        std::optional<std::string> reply = send(procedure, vxi11::encode(parms));
        EXPECT_TRUE(reply.has_value());
        last = reply.value_or("");
        return reply ? resultsOf<Results>(last) : Results{};
    }

    int32_t link(std::string_view device, bool lock = false, uint32_t lockTimeout = 0) {
        auto resp = call<vxi11::CreateLinkResp>(procedures::createLink, vxi11::CreateLinkParms{77, lock, lockTimeout, device});
        EXPECT_EQ(resp.error, errors::none) << device;
        return resp.link;
    }
    // Returns the error instead of checking it, since several tests expect a write to be refused.
    // The lock timeout is 0, and by default the end flag marks the data as a complete message for
    // the device.
    int32_t write(int32_t link, std::string_view data, int32_t flags = vxi11::flags::end) {
        return call<vxi11::WriteResp>(procedures::deviceWrite, vxi11::WriteParms{link, 1000, 0, flags, data}).error;
    }
    // Goes through send() rather than call() because a read without data is a valid outcome here,
    // shown as "(waiting)". Such a read stays pending in the gateway until due() ends it. The data
    // is copied into a string before the reply it points into goes away.
    std::string read(int32_t link, uint32_t size = 1 << 20) {
        std::optional<std::string> reply = send(procedures::deviceRead, vxi11::encode(vxi11::ReadParms{link, size, 1000, 0, 0, 0}));
        if (!reply) return "(waiting)";
        auto resp = resultsOf<vxi11::ReadResp>(*reply);
        EXPECT_EQ(resp.error, errors::none);
        return std::string(resp.data);
    }
    std::string query(int32_t link, std::string_view message) {
        EXPECT_EQ(write(link, message), errors::none);
        return read(link);
    }
    // These procedures share one set of arguments, but device_readstb answers with a status byte
    // after the error and so is decoded with its own type. The lock timeout comes before the I/O
    // timeout of 1000 ms.
    int32_t generic(uint32_t procedure, int32_t link, int32_t flags = 0, uint32_t lockTimeout = 0) {
        vxi11::GenericParms parms{link, flags, lockTimeout, 1000};
        if (procedure == procedures::deviceReadStb) return call<vxi11::ReadStbResp>(procedure, parms).error;
        return call<vxi11::ErrorResp>(procedure, parms).error;
    }
    // Without the waitLock flag a lock held by another link is refused at once, and the timeout
    // plays no part in the tests here that leave it at 0.
    int32_t lock(int32_t link, int32_t flags = 0, uint32_t timeout = 0) {
        return call<vxi11::ErrorResp>(procedures::deviceLock, vxi11::LockParms{link, flags, timeout}).error;
    }
    int32_t unlock(int32_t link) { return call<vxi11::ErrorResp>(procedures::deviceUnlock, vxi11::LinkParms{link}).error; }
    // The size is that of one data item: 2 for the 16-bit values of bus status and REN, 1 for
    // command bytes, 4 for a bus address. The flag set to true says that items are in network
    // order, high byte first. The dataOut of the result points into last, so it holds until the
    // next call().
    vxi11::DocmdResp docmd(int32_t link, int32_t command, std::string_view data, int32_t size = 2) {
        return call<vxi11::DocmdResp>(procedures::deviceDocmd, vxi11::DocmdParms{link, 0, 1000, 0, command, true, size, data});
    }
};

TEST_F(Gateway, ALinkToAScopeTalksToItAndInst0IsTheFirstScope) {
    Client client{*gateway, 1};
    auto resp = client.call<vxi11::CreateLinkResp>(procedures::createLink, vxi11::CreateLinkParms{1, false, 0, "GPIB0,5"});
    // The name is in capitals here and in small letters in the other tests, and both must reach
    // the same bus.
    EXPECT_EQ(resp.error, errors::none);
    EXPECT_EQ(resp.abortPort, 4321u);
    EXPECT_EQ(resp.maxReceiveSize, 1024u);
    EXPECT_EQ(client.query(resp.link, "*IDN?"), "ORN,KVX 920,0,V2.1\n");
    EXPECT_EQ(client.query(client.link("inst0"), "ID?"), "ID ORN/KVX 920,V2.1\n");
    EXPECT_EQ(client.query(client.link("gpib0,7,2"), "ID?"), "ID ORN/KVX 270,V1.2\n");
}

TEST_F(Gateway, AReadEndsAtTheRequestSizeTheTerminationCharacterOrEnd) {
    Client client{*gateway, 1};
    int32_t link = client.link("gpib0,5");
    ASSERT_EQ(client.write(link, "ID?"), errors::none);
    // One reply of 20 bytes is read in three steps, each going on where the one before it stopped:
    // 3 bytes by the requested count, 4 up to and including the slash, and the remaining 13 up to
    // the END that closes the message. The order of the parts therefore cannot change.
    struct Part {
        uint32_t size;
        int32_t flags;
        int32_t termChar;
        const char* data;
        int32_t reason;
    };
    for (Part part : {Part{3, 0, 0, "ID ", vxi11::reasons::requestCount},
                      Part{100, vxi11::flags::termCharSet, '/', "ORN/", vxi11::reasons::character},
                      Part{100, 0, 0, "KVX 920,V2.1\n", vxi11::reasons::end}}) {
        auto resp = client.call<vxi11::ReadResp>(procedures::deviceRead,
                                                 vxi11::ReadParms{link, part.size, 1000, 0, part.flags, part.termChar});
        EXPECT_EQ(resp.error, errors::none);
        EXPECT_EQ(resp.data, part.data);
        EXPECT_EQ(resp.reason, part.reason);
    }
}

TEST_F(Gateway, AReadWithNothingToSayWaitsOutItsTimeoutThenAnswersTimeout) {
    Client client{*gateway, 1};
    int32_t link = client.link("gpib0,5");
    EXPECT_EQ(client.read(link), "(waiting)");
    EXPECT_TRUE(gateway->waiting(1));
    // The read was sent at start with an I/O timeout of 1000 ms, which puts its deadline at start
    // + 1000ms. One millisecond earlier due() must deliver nothing, and at the deadline itself
    // exactly one reply.
    EXPECT_EQ(gateway->nextDeadline(), start + 1000ms);
    EXPECT_TRUE(gateway->due(start + 999ms).empty());
    auto delivered = gateway->due(start + 1000ms);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].connection, 1u);
    EXPECT_EQ(Client::resultsOf<vxi11::ReadResp>(unmarked(delivered[0].record)).error, errors::ioTimeout);
    EXPECT_FALSE(gateway->waiting(1));
}

TEST_F(Gateway, TheInterfaceLinkCarriesTheBoardLevelOperations) {
    Client client{*gateway, 1};
    // A device name without an address gives a link to the interface itself, which accepts the
    // docmd operations. The same operations on a link to a scope are refused as not supported.
    int32_t board = client.link("gpib0");
    int32_t scope = client.link("gpib0,5");
    // Addressed by command bytes, then a device clear (SDC) through the same bytes.
    EXPECT_EQ(client.write(scope, "*ESE 1;*SRE 32;*OPC"), errors::none);
    // The data is the number of the line asked for, as a 16-bit value: 2 asks for SRQ, and 1
    // further down asks for REN. The length is given to the string because the first byte is zero
    // and would otherwise end it.
    auto status = client.docmd(board, vxi11::commands::busStatus, std::string("\0\2", 2));
    EXPECT_EQ(status.error, errors::none);
    EXPECT_EQ(status.dataOut, std::string("\0\1", 2)) << "SRQ after *OPC with ESE 1 and SRE 32";
    // The listen address is 0x20 plus the primary address, so 0x25 is address 5. UNL goes first so
    // that no listener left from before also takes the clear.
    std::string sdc = "\x3F\x25\x04";  // UNL, LAD5, SDC
    auto sent = client.docmd(board, vxi11::commands::sendCommand, sdc, 1);
    EXPECT_EQ(sent.error, errors::none);
    EXPECT_EQ(sent.dataOut, sdc);
    EXPECT_EQ(client.docmd(board, vxi11::commands::ifcControl, "").error, errors::none);
    EXPECT_EQ(client.docmd(board, vxi11::commands::renControl, std::string("\0\1", 2)).error, errors::none);
    // Reads back the REN line that the call before it has set, so the answer is 1.
    EXPECT_EQ(client.docmd(board, vxi11::commands::busStatus, std::string("\0\1", 2)).dataOut, std::string("\0\1", 2));
    EXPECT_EQ(client.docmd(board, vxi11::commands::busAddress, std::string("\0\0\0\0", 4), 4).error, errors::none);
    // The serial poll that device_readstb makes takes the request away.
    auto poll = client.call<vxi11::ReadStbResp>(procedures::deviceReadStb, vxi11::GenericParms{scope, 0, 0, 1000});
    EXPECT_EQ(poll.error, errors::none);
    // The same question gave 1 before the poll and gives 0 now.
    EXPECT_EQ(client.docmd(board, vxi11::commands::busStatus, std::string("\0\2", 2)).dataOut, std::string("\0\0", 2));
}

TEST_F(Gateway, TheInterfaceLinkMovesDataWithTheAddressingTheCommandBytesLeft) {
    Client client{*gateway, 1};
    int32_t board = client.link("gpib0");
    // 0x5F and 0x3F clear all talkers and listeners, 0x40 makes address 0, the controller, the
    // talker, and 0x25 makes address 5 the listener. The write on the interface link sends no
    // addressing of its own and relies on this.
    EXPECT_EQ(client.docmd(board, vxi11::commands::sendCommand, "\x5F\x3F\x40\x25", 1).error, errors::none);
    EXPECT_EQ(client.write(board, "ID?"), errors::none);
    // The roles are turned round for the answer: 0x20 makes the controller at 0 the listener and
    // 0x45, which is 0x40 plus 5, makes the scope the talker. The read then takes the reply to the
    // write above.
    EXPECT_EQ(client.docmd(board, vxi11::commands::sendCommand, "\x5F\x3F\x20\x45", 1).error, errors::none);
    EXPECT_EQ(client.read(board), "ID ORN/KVX 920,V2.1\n");
    // Nobody addressed: the write finds no listener.
    EXPECT_EQ(client.docmd(board, vxi11::commands::sendCommand, "\x5F\x3F", 1).error, errors::none);
    EXPECT_EQ(client.write(board, "ID?"), errors::ioError);
}

// A call of each kind that cannot be carried out, and what comes back.
struct BadCall {
    const char* name;
    uint32_t program;
    uint32_t version;
    uint32_t procedure;
    std::string arguments;  // "@" stands for the client's own link, "#" for another client's
    rpc::AcceptStatus status;
    // Compared only when the status is success. VXI-11 errors travel inside the results of a call
    // that RPC itself accepts, so the cases refused by RPC carry a 0 that is not looked at.
    int32_t error;  // of a success
};
// Makes the test framework show a failing case by its name instead of dumping the bytes of the
// structure. It has to sit in the namespace of the type to be found.
void PrintTo(const BadCall& c, std::ostream* out) { *out << c.name; }


class GatewayBadCalls : public Gateway, public ::testing::WithParamInterface<BadCall> {};

TEST_P(GatewayBadCalls, AreAnsweredWithTheirErrorAndTheClientsGoOn) {
    Client own{*gateway, 1}, other{*gateway, 2};
    // The links are made before the bad call because their numbers are not known when the cases
    // are written, and because the same links must still work after it.
    int32_t ownLink = own.link("gpib0,5");
    int32_t otherLink = other.link("gpib0,5");
    int32_t interfaceLink = own.link("gpib0");
    const BadCall& bad = GetParam();
    std::string arguments = bad.arguments;
    // Replaces the first four characters by the encoded link number if the first one is the
    // marker. An encoded link also takes four bytes, so the rest of the arguments keeps its place.
    // Arguments shorter than that, such as the empty ones, are left alone.
    auto put = [&](char marker, int32_t link) {
        if (arguments.size() >= 4 && arguments[0] == marker) arguments.replace(0, 4, vxi11::encode(vxi11::LinkParms{link}));
    };
    put('@', ownLink);
    put('#', otherLink);
    put('!', interfaceLink);
    std::optional<std::string> reply = own.send(bad.procedure, arguments, start, bad.program, bad.version);
    ASSERT_TRUE(reply.has_value());
    rpc::Reply parsed;
    // send() has already stepped the number, so the call just made is one below it. A reply with
    // another transaction number fails the test here.
    ASSERT_TRUE(rpc::readReply(*reply, own.xid - 1, parsed));
    if (bad.status == rpc::AcceptStatus::systemError) {
        EXPECT_FALSE(parsed.accepted);
    } else {
        ASSERT_TRUE(parsed.accepted);
        EXPECT_EQ(parsed.status, bad.status);
    }
    if (bad.status == rpc::AcceptStatus::success) {
        // The error is the first word of every result.
        vxi11::ErrorResp error;
        ASSERT_TRUE(vxi11::decode(parsed.results, error));
        EXPECT_EQ(error.error, bad.error);
    }
    // Both clients use links that were open during the bad call. Their answers show that it
    // neither broke a link nor left a lock or half a message behind.
    EXPECT_EQ(own.query(ownLink, "ID?"), "ID ORN/KVX 920,V2.1\n");
    EXPECT_EQ(other.query(otherLink, "ID?"), "ID ORN/KVX 920,V2.1\n");
}

// A port is a single unsigned integer, so encoding one gives a bare 4-byte word, high byte first:
// word(8) is 00 00 00 08. The cases use it to build arguments that the proper structures could not
// express, such as a boolean of 2.
std::string word(uint32_t value) { return vxi11::encode(portmap::Port{value}); }
// Four characters long, the size of an encoded link. The third one stands for the client's own
// link to the interface.
const std::string linkMarker = "@@@@", otherMarker = "####", interfaceMarker = "!!!!";
// The arguments shared by the generic device calls, in wire order: link, flags, lock timeout, I/O
// timeout. They are joined by hand so that a marker can take the place of the link.
std::string generic(const std::string& link) { return link + word(0) + word(0) + word(1000); }
std::string createLink(std::string_view device) { return vxi11::encode(vxi11::CreateLinkParms{1, false, 0, device}); }

using rpc::AcceptStatus;
// The arguments are complete encodings unless a case is about damage. The encoding for "gpib0,5"
// has 24 bytes: three words, a length word, seven characters and one of padding; cutting it to 14
// ends it inside the length word. The case with too much data claims 4000 bytes and brings 4. The
// docmd cases are encoded with link 0, whose four bytes are then overwritten by a marker. The
// names become part of the test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayBadCalls,
    ::testing::Values(
        BadCall{"unknown_program", 0x0607AE, 1, 10, createLink("gpib0,5"), AcceptStatus::programUnavailable, 0},
        BadCall{"abort_program_on_the_core_channel", vxi11::abortProgram, 1, 1, linkMarker,
                AcceptStatus::programUnavailable, 0},
        BadCall{"version_2", vxi11::coreProgram, 2, 10, createLink("gpib0,5"), AcceptStatus::programMismatch, 0},
        BadCall{"unknown_procedure", vxi11::coreProgram, 1, 99, "", AcceptStatus::procedureUnavailable, 0},
        BadCall{"procedure_21_between", vxi11::coreProgram, 1, 21, "", AcceptStatus::procedureUnavailable, 0},
        BadCall{"create_link_cut_short", vxi11::coreProgram, 1, 10, createLink("gpib0,5").substr(0, 14),
                AcceptStatus::garbageArguments, 0},
        BadCall{"write_data_longer_than_the_record", vxi11::coreProgram, 1, 11,
                linkMarker + word(0) + word(0) + word(8) + word(4000) + "abcd", AcceptStatus::garbageArguments, 0},
        BadCall{"boolean_of_2", vxi11::coreProgram, 1, 10, word(1) + word(2) + word(0) + word(0),
                AcceptStatus::garbageArguments, 0},
        BadCall{"no_arguments", vxi11::coreProgram, 1, 12, "", AcceptStatus::garbageArguments, 0},
        BadCall{"link_never_created", vxi11::coreProgram, 1, 11, word(999) + word(0) + word(0) + word(8) + word(0),
                AcceptStatus::success, errors::invalidLink},
        BadCall{"link_of_another_connection", vxi11::coreProgram, 1, 11,
                otherMarker + word(0) + word(0) + word(8) + word(1) + std::string("x\0\0\0", 4), AcceptStatus::success,
                errors::invalidLink},
        BadCall{"destroy_another_connections_link", vxi11::coreProgram, 1, 23, otherMarker, AcceptStatus::success,
                errors::invalidLink},
        BadCall{"negative_link", vxi11::coreProgram, 1, 15, generic(word(uint32_t(-1))), AcceptStatus::success,
                errors::invalidLink},
        BadCall{"primary_31", vxi11::coreProgram, 1, 10, createLink("gpib0,31"), AcceptStatus::success,
                errors::invalidAddress},
        BadCall{"secondary_not_a_number", vxi11::coreProgram, 1, 10, createLink("gpib0,5,x"), AcceptStatus::success,
                errors::invalidAddress},
        BadCall{"another_interface", vxi11::coreProgram, 1, 10, createLink("gpib1,5"), AcceptStatus::success,
                errors::invalidAddress},
        BadCall{"inst1", vxi11::coreProgram, 1, 10, createLink("inst1"), AcceptStatus::success, errors::invalidAddress},
        BadCall{"docmd_on_a_device_link", vxi11::coreProgram, 1, 22,
                vxi11::encode(vxi11::DocmdParms{0, 0, 0, 0, vxi11::commands::ifcControl, true, 0, ""}).replace(0, 4, linkMarker),
                AcceptStatus::success, errors::notSupported},
        BadCall{"atn_control", vxi11::coreProgram, 1, 22,
                vxi11::encode(vxi11::DocmdParms{0, 0, 0, 0, vxi11::commands::atnControl, true, 2, std::string("\0\1", 2)})
                    .replace(0, 4, interfaceMarker),
                AcceptStatus::success, errors::notSupported},
        BadCall{"unknown_docmd", vxi11::coreProgram, 1, 22,
                vxi11::encode(vxi11::DocmdParms{0, 0, 0, 0, 0x7777, true, 0, ""}).replace(0, 4, interfaceMarker),
                AcceptStatus::success, errors::notSupported},
        BadCall{"bus_status_of_one_byte", vxi11::coreProgram, 1, 22,
                vxi11::encode(vxi11::DocmdParms{0, 0, 0, 0, vxi11::commands::busStatus, true, 1, "\2"})
                    .replace(0, 4, interfaceMarker),
                AcceptStatus::success, errors::parameter},
        BadCall{"readstb_of_the_interface", vxi11::coreProgram, 1, 13, generic(interfaceMarker), AcceptStatus::success,
                errors::notSupported},
        BadCall{"enable_srq_of_another_connection", vxi11::coreProgram, 1, 20, otherMarker + word(1) + word(0),
                AcceptStatus::success, errors::invalidLink},
        BadCall{"unlock_without_a_lock", vxi11::coreProgram, 1, 19, linkMarker, AcceptStatus::success, errors::noLockHeld},
        BadCall{"interrupt_channel", vxi11::coreProgram, 1, 25, word(0x7F000001) + word(1) + word(0x0607B1) + word(1) + word(0),
                AcceptStatus::success, errors::notSupported},
        BadCall{"destroy_interrupt_channel_never_made", vxi11::coreProgram, 1, 26, "", AcceptStatus::success,
                errors::noChannel}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Gateway, ACallOfAnotherRpcVersionIsDeniedAndARecordThatIsNoCallGetsNoReply) {
    std::string call = rpc::callMessage({5, vxi11::coreProgram, 1, 10, {}}, createLink("gpib0,5"));
    // A call starts with the transaction number in bytes 0 to 3, the message type in 4 to 7 and
    // the RPC version in 8 to 11, high byte first. Byte 11 is thus the low byte of the version,
    // normally 2.
    call[11] = 3;  // RPC version 3
    std::optional<std::string> reply = coreReply(*gateway, 1, call, start);
    ASSERT_TRUE(reply.has_value());
    rpc::Reply parsed;
    ASSERT_TRUE(rpc::readReply(*reply, 5, parsed));
    EXPECT_FALSE(parsed.accepted);
    // These eight bytes are transaction number 5 and message type 1, which is a reply. Answering a
    // reply could make two ends answer each other without end, so it is dropped, as is the empty
    // record below.
    EXPECT_FALSE(coreReply(*gateway, 1, std::string("\0\0\0\5\0\0\0\1", 8), start).has_value());
    EXPECT_FALSE(coreReply(*gateway, 1, "", start).has_value());
    // The denied call asked for a link to a scope that exists, so a count of 0 shows that it was
    // refused before it was carried out.
    EXPECT_EQ(gateway->linkCount(), 0u);
}

TEST_F(Gateway, ALockKeepsOtherLinksOffUntilUnlockedOrWaitedFor) {
    Client holder{*gateway, 1}, other{*gateway, 2};
    int32_t held = holder.link("gpib0,5");
    int32_t waiting = other.link("gpib0,5");
    int32_t elsewhere = other.link("gpib0,7,2");
    EXPECT_EQ(holder.lock(held), errors::none);
    // The waitLock flag is not set, so the write is refused at once instead of being left waiting.
    EXPECT_EQ(other.write(waiting, "ID?"), errors::lockedByAnother);
    EXPECT_EQ(other.lock(waiting), errors::lockedByAnother);
    // A lock belongs to the link that took it. To any other link the answer is that it holds none,
    // and the lock stays in place.
    EXPECT_EQ(other.unlock(waiting), errors::noLockHeld);
    EXPECT_EQ(other.query(elsewhere, "ID?"), "ID ORN/KVX 270,V1.2\n") << "another device is not locked";
    EXPECT_EQ(holder.query(held, "ID?"), "ID ORN/KVX 920,V2.1\n");

    // Waiting for the lock: answered when it comes free.
    EXPECT_FALSE(other.send(procedures::deviceLock,
                            vxi11::encode(vxi11::LockParms{waiting, vxi11::flags::waitLock, 5000}))
                     .has_value());
    EXPECT_TRUE(gateway->waiting(2));
    // The lock is still held at this time, so the waiter stays waiting. After the unlock the next
    // due() both gives it the lock and delivers its reply, well before the 5000 ms are over.
    EXPECT_TRUE(gateway->due(start + 10ms).empty());
    EXPECT_EQ(holder.unlock(held), errors::none);
    auto delivered = gateway->due(start + 20ms);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(Client::resultsOf<vxi11::ErrorResp>(unmarked(delivered[0].record)).error, errors::none);
    EXPECT_EQ(holder.write(held, "ID?"), errors::lockedByAnother) << "the waiter holds it now";

    // Waiting in vain: error 11 once the lock timeout has passed.
    holder.send(procedures::deviceWrite,
                vxi11::encode(vxi11::WriteParms{held, 1000, 250, vxi11::flags::waitLock | vxi11::flags::end, "ID?"}),
                start + 1s);
    // The write was sent at start + 1s with a lock timeout of 250 ms, so it gives up at 1250 ms.
    // Its I/O timeout of 1000 ms is longer, which shows that it is the lock timeout that counts
    // while a call waits for a lock.
    EXPECT_TRUE(gateway->due(start + 1249ms).empty());
    delivered = gateway->due(start + 1250ms);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(Client::resultsOf<vxi11::WriteResp>(unmarked(delivered[0].record)).error, errors::lockedByAnother);
}

TEST_F(Gateway, TheInterfaceLockKeepsEveryOtherLinkOffTheBus) {
    Client holder{*gateway, 1}, other{*gateway, 2};
    // Creating a link can take the lock in the same call. A lock on the interface covers the
    // devices behind it, so the other client is refused at the scope at 7,2 although nobody has
    // locked that scope.
    int32_t board = holder.link("gpib0", true);
    int32_t scope = other.link("gpib0,7,2");
    EXPECT_EQ(other.write(scope, "ID?"), errors::lockedByAnother);
    EXPECT_EQ(other.generic(procedures::deviceClear, scope), errors::lockedByAnother);
    // A second link to the interface that asks for the lock is refused as well, at once because
    // its lock timeout is 0.
    auto refused = other.call<vxi11::CreateLinkResp>(procedures::createLink, vxi11::CreateLinkParms{2, true, 0, "gpib0"});
    EXPECT_EQ(refused.error, errors::lockedByAnother);
    EXPECT_EQ(holder.call<vxi11::ErrorResp>(procedures::destroyLink, vxi11::LinkParms{board}).error, errors::none);
    EXPECT_EQ(other.query(scope, "ID?"), "ID ORN/KVX 270,V1.2\n") << "the lock went with its link";
}

TEST_F(Gateway, AClientThatVanishesWithALockFreesItAndItsWaiterGoesOn) {
    Client holder{*gateway, 1}, other{*gateway, 2};
    holder.link("gpib0,5", true);
    int32_t waiting = other.link("gpib0,5");
    // The write may wait a minute for the lock, but due() is called only 1 ms after start. Its
    // success can therefore come only from the closed connection and not from a timeout.
    EXPECT_FALSE(other.send(procedures::deviceWrite,
                            vxi11::encode(vxi11::WriteParms{waiting, 1000, 60000, vxi11::flags::waitLock | vxi11::flags::end, "ID?"}))
                     .has_value());
    gateway->connectionClosed(1);
    auto delivered = gateway->due(start + 1ms);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].connection, 2u);
    EXPECT_EQ(Client::resultsOf<vxi11::WriteResp>(unmarked(delivered[0].record)).error, errors::none);
    // The write that had waited was really sent to the scope once the lock was free, and its reply
    // can be read as usual.
    EXPECT_EQ(other.read(waiting), "ID ORN/KVX 920,V2.1\n");
    // The link of the closed connection is gone along with its lock, and the one that is left
    // belongs to the other client.
    EXPECT_EQ(gateway->linkCount(), 1u);
}

TEST_F(Gateway, DeviceAbortOnTheAbortChannelEndsAWaitingCall) {
    Client holder{*gateway, 1}, other{*gateway, 2};
    holder.link("gpib0,5", true);
    int32_t waiting = other.link("gpib0,5");
    other.send(procedures::deviceLock, vxi11::encode(vxi11::LockParms{waiting, vxi11::flags::waitLock, 60000}));
    // The abort channel is given no connection number: the link in the arguments alone selects the
    // call to end. It answers at once with a record of its own, even while the core call is still
    // waiting.
    auto abortCall = [&](int32_t link) {
        std::string out;
        EXPECT_TRUE(gateway->abortRecord(rpc::callMessage({9, vxi11::abortProgram, 1, procedures::deviceAbort, {}},
                                                          vxi11::encode(vxi11::LinkParms{link})),
                                         out));
        return Client::resultsOf<vxi11::ErrorResp>(unmarked(out)).error;
    };
    EXPECT_EQ(abortCall(12345), errors::invalidLink);
    EXPECT_EQ(abortCall(waiting), errors::none);
    // The abort's own reply says none. The call that was ended gets a separate reply with the
    // aborted error on its own connection, delivered by the next due().
    auto delivered = gateway->due(start + 1ms);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(Client::resultsOf<vxi11::ErrorResp>(unmarked(delivered[0].record)).error, errors::aborted);
    EXPECT_FALSE(gateway->waiting(2));
}

TEST_F(Gateway, ThousandsOfLinksAreRefusedPastTheLimitAndAllGoWithTheConnection) {
    Client greedy{*gateway, 1}, modest{*gateway, 2};
    int refused = 0;
    // Every round makes a new link although the device is the same, so the count grows until the
    // limit is reached. A refusal has to be the error for lack of resources, and any other error
    // fails the test.
    for (int i = 0; i < 3000; ++i) {
        auto resp = greedy.call<vxi11::CreateLinkResp>(procedures::createLink, vxi11::CreateLinkParms{1, false, 0, "gpib0,5"});
        if (resp.error == errors::outOfResources) ++refused;
        else EXPECT_EQ(resp.error, errors::none);
    }
    EXPECT_EQ(refused, 3000 - int(serve::linksPerConnection));
    // The limit is kept per connection, so a second client still gets a link while the first has
    // used up all of its own.
    EXPECT_EQ(modest.query(modest.link("gpib0,5"), "ID?"), "ID ORN/KVX 920,V2.1\n");
    gateway->connectionClosed(1);
    EXPECT_EQ(gateway->linkCount(), 1u);
}

TEST_F(Gateway, DeviceClearAndTheOtherDeviceOperations) {
    Client client{*gateway, 1};
    int32_t scope = client.link("gpib0,5");
    EXPECT_EQ(client.write(scope, "ID?"), errors::none);
    EXPECT_EQ(client.generic(procedures::deviceClear, scope), errors::none);
    EXPECT_EQ(client.read(scope), "(waiting)") << "the clear dropped the reply";
    // The read above is still waiting, with a timeout of 1000 ms from start. This call lets it run
    // out, so that no call is pending on the connection when the next ones are sent.
    gateway->due(start + 1s);
    for (uint32_t procedure : {procedures::deviceTrigger, procedures::deviceRemote, procedures::deviceLocal})
        EXPECT_EQ(client.generic(procedure, scope), errors::none) << procedure;
    // A link to an address without a device is granted, and link() checks that it is. The missing
    // device shows as an I/O error once the link is used.
    EXPECT_EQ(client.generic(procedures::deviceReadStb, client.link("gpib0,9")), errors::ioError) << "nobody at 9";
    EXPECT_EQ(client.write(client.link("gpib0,9"), "ID?"), errors::ioError);
}

}  // namespace
