// The ONC RPC and XDR layer under the VXI-11 backend and gateway: XDR words and
// opaques byte for byte, record marking fed in any pieces and bounded against
// fragments that claim more than a record may hold, call and reply headers, and the
// VXI-11 messages read back as they were written.
#include <gtest/gtest.h>

#include <string>

#include "gpib/rpc_message.h"
#include "gpib/rpc_record.h"
#include "gpib/vxi11_messages.h"
#include "gpib/xdr.h"

namespace {

using namespace std::string_literals;
using namespace gpib;

// Expected bytes elsewhere are built with the writer itself, so those tests lean on the first test
// below, which compares the writer's output with literal bytes.
std::string word(uint32_t value) {
    std::string out;
    xdr::Writer(out).uint32(value);
    return out;
}

// The length word of an opaque counts its bytes without the padding: "gpib0,5" is written as 7,
// then seven bytes and one zero to reach eight. An empty opaque is its zero length word alone. The
// s suffix keeps the literals from ending at their first zero byte.
TEST(Xdr, WritesWordsInNetworkOrderAndPadsOpaquesToFourBytes) {
    std::string out;
    xdr::Writer writer(out);
    writer.uint32(0x0607AF);
    writer.int32(-2);
    writer.boolean(true);
    writer.opaque("gpib0,5");
    writer.opaque("");
    EXPECT_EQ(out, "\x00\x06\x07\xAF"s "\xFF\xFF\xFF\xFE"s "\x00\x00\x00\x01"s
                   "\x00\x00\x00\x07gpib0,5\x00"s "\x00\x00\x00\x00"s);
}

// The limit given to opaque() equals the length here, which must still pass. Its five bytes carry
// three of padding, which have to be skipped for the boolean to be read and the reader to finish.
TEST(Xdr, ReadsBackWhatWasWritten) {
    std::string out;
    xdr::Writer writer(out);
    writer.int32(-7);
    writer.opaque("abcde");
    writer.boolean(false);
    xdr::Reader reader(out);
    EXPECT_EQ(reader.int32(), -7);
    EXPECT_EQ(reader.opaque(5), "abcde");
    EXPECT_FALSE(reader.boolean());
    EXPECT_TRUE(reader.finished());
}

// The bytes are a std::string because the cases hold zero bytes, at which a C string would end.
// The name becomes the suffix of the test's name.
struct Malformed {
    const char* name;
    std::string bytes;
};
// gtest finds this by argument-dependent lookup and prints the name of a failing case instead of
// the raw bytes of the struct.
void PrintTo(const Malformed& c, std::ostream* out) { *out << c.name; }


class XdrMalformed : public ::testing::TestWithParam<Malformed> {};

// Each read of an opaque of at most 8 bytes, then a word: none may succeed.
TEST_P(XdrMalformed, SetsTheReaderFailedAndReadsNothingAfter) {
    xdr::Reader reader(GetParam().bytes);
    std::string_view bytes = reader.opaque(8);
    // In some cases there are bytes left after the refused opaque, such as the twelve behind the
    // length 9. Zero here shows that a failure sticks and that later reads do not pick up from
    // those bytes.
    uint32_t after = reader.uint32();
    EXPECT_FALSE(reader.ok);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(after, 0u);
    EXPECT_TRUE(reader.rest().empty());
}

// The length 9 comes with all its bytes and padding, so only the limit of 8 can refuse it. The
// last case has its five bytes but not the three of padding, which count as missing data too.
INSTANTIATE_TEST_SUITE_P(Cases, XdrMalformed,
                         ::testing::Values(Malformed{"empty", ""}, Malformed{"short_length", "\x00\x00\x01"s},
                                           Malformed{"longer_than_allowed", word(9) + "123456789\0\0\0"s},
                                           Malformed{"claims_gigabytes", word(0xFFFFFFF0) + "abcd"},
                                           Malformed{"bytes_cut_short", word(5) + "abc"},
                                           Malformed{"padding_missing", word(5) + "abcde"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Xdr, ABooleanOtherThanZeroOrOneIsMalformed) {
    const std::string two = word(2);
    xdr::Reader reader(two);
    reader.boolean();
    EXPECT_FALSE(reader.ok);
}

// A fragment's header is one word: the length in the low 31 bits and the last-fragment flag in the
// top one. "cde" as a last fragment is 0x80000003 and three bytes, seven in all.
std::string fragment(std::string_view bytes, bool last) {
    return word(uint32_t(bytes.size()) | (last ? rpc::lastFragment : 0)) + std::string(bytes);
}

// Feeds the stream in pieces of `piece` bytes and collects the records it holds.
std::vector<std::string> records(rpc::RecordReader& reader, const std::string& stream, size_t piece) {
    std::vector<std::string> found;
    // The position moves by what the reader took, not by what it was offered, because it stops at
    // the end of a record. A finished record must be taken out before the next bytes are offered,
    // and a round that gives neither bytes nor a record ends the loop instead of spinning.
    for (size_t at = 0; at < stream.size() && !reader.broken();) {
        std::string_view part = std::string_view(stream).substr(at, std::min(piece, stream.size() - at));
        size_t taken = reader.take(part);
        at += taken;
        if (reader.hasRecord()) found.push_back(reader.takeRecord());
        else if (taken == 0) break;
    }
    return found;
}

// An empty fragment that is not the last adds nothing and leaves the record open, while an empty
// last fragment on its own is a record of no bytes. Pieces of 1 and 3 bytes also cut through the
// four-byte headers.
TEST(RecordMarking, JoinsFragmentsIntoRecordsWhateverPiecesTheBytesComeIn) {
    std::string stream = fragment("ab", false) + fragment("", false) + fragment("cde", true) + fragment("", true) +
                         fragment("xyz", true);
    for (size_t piece : {1, 3, 5, 100}) {
        rpc::RecordReader reader(64);
        EXPECT_EQ(records(reader, stream, piece), (std::vector<std::string>{"abcde", "", "xyz"})) << piece;
        EXPECT_FALSE(reader.midRecord());
    }
}

TEST(RecordMarking, TakesNothingBeyondARecordUntilItIsTaken) {
    rpc::RecordReader reader(64);
    std::string stream = fragment("one", true) + fragment("two", true);
    // Seven is the four-byte header and "one". The second record stays with the caller, and
    // offering it again takes nothing until the first one has been taken out.
    EXPECT_EQ(reader.take(stream), 7u);
    EXPECT_EQ(reader.take(std::string_view(stream).substr(7)), 0u);
    EXPECT_EQ(reader.takeRecord(), "one");
    EXPECT_EQ(reader.take(std::string_view(stream).substr(7)), 7u);
    EXPECT_EQ(reader.takeRecord(), "two");
}

struct Oversized {
    const char* name;
    std::string stream;
    const char* problem;
};
void PrintTo(const Oversized& c, std::ostream* out) { *out << c.name; }


class RecordMarkingOversized : public ::testing::TestWithParam<Oversized> {};

// A limit of 16 bytes a record: the claim breaks the stream as soon as its header is
// in, whatever follows, and nothing of it is kept.
TEST_P(RecordMarkingOversized, BreaksTheStreamOnTheHeaderThatClaimsTooMuch) {
    rpc::RecordReader reader(16);
    // Fed a byte at a time, the reader must break on the fourth byte of the offending header,
    // before it has seen any of the bytes claimed.
    EXPECT_TRUE(records(reader, GetParam().stream, 1).empty());
    EXPECT_TRUE(reader.broken());
    EXPECT_EQ(reader.problem(), GetParam().problem);
    EXPECT_EQ(reader.take("more"), 0u);
}

// 0xFFFFFFFF is the last-fragment flag with a length of 2147483647. The limit holds for the
// record, not for a fragment: 10 bytes are fine and 7 are fine, but 10 + 7 = 17 is over 16. The
// number after "after" is what the record already held.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordMarkingOversized,
    ::testing::Values(Oversized{"two_gigabytes", word(0xFFFFFFFF) + "abc",
                                "a fragment of 2147483647 bytes after 0, beyond the 16 bytes a record may hold"},
                      Oversized{"one_byte_too_many", fragment(std::string(17, 'x'), true),
                                "a fragment of 17 bytes after 0, beyond the 16 bytes a record may hold"},
                      Oversized{"fragments_adding_up", fragment(std::string(10, 'x'), false) + fragment("1234567", true),
                                "a fragment of 7 bytes after 10, beyond the 16 bytes a record may hold"}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is inclusive, and it is reached here by two fragments of 8 bytes each.
TEST(RecordMarking, ARecordOfExactlyTheLimitPasses) {
    rpc::RecordReader reader(16);
    EXPECT_EQ(records(reader, fragment(std::string(8, 'a'), false) + fragment(std::string(8, 'b'), true), 4),
              std::vector<std::string>{std::string(8, 'a') + std::string(8, 'b')});
}

TEST(RecordMarking, AppendRecordWritesOneLastFragment) {
    std::string out;
    rpc::appendRecord(out, "hello");
    EXPECT_EQ(out, "\x80\x00\x00\x05hello"s);
}

TEST(RpcMessages, ACallReadsBackWithItsArguments) {
    // The member left empty in the braces is not where the arguments come from: callMessage gets
    // them separately and puts them behind the header.
    std::string record = rpc::callMessage({42, vxi11::coreProgram, 1, 11, {}}, "ARGS");
    rpc::Call call;
    ASSERT_EQ(rpc::readCall(record, call), rpc::CallReading::call);
    EXPECT_EQ(call.xid, 42u);
    EXPECT_EQ(call.program, vxi11::coreProgram);
    EXPECT_EQ(call.version, 1u);
    EXPECT_EQ(call.procedure, 11u);
    EXPECT_EQ(call.arguments, "ARGS");
}

struct CallCase {
    const char* name;
    std::string record;
    rpc::CallReading reading;
};
void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }


// The six words are the xid, the message type (0 for a call, 1 for a reply), the RPC version, the
// program, its version and the procedure: 24 bytes, with the credential and verifier still to
// follow.
std::string callHeader(uint32_t type, uint32_t rpcVersion) {
    return word(7) + word(type) + word(rpcVersion) + word(vxi11::coreProgram) + word(1) + word(10);
}
// One empty authentication field, flavor 0 and length 0. A call needs two of them, the credential
// and then the verifier, so a header followed by just one lacks its verifier.
const std::string noAuth = word(0) + word(0);

class RpcCallHeaders : public ::testing::TestWithParam<CallCase> {};

TEST_P(RpcCallHeaders, AreReadAsTheyDeserve) {
    rpc::Call call;
    EXPECT_EQ(rpc::readCall(GetParam().record, call), GetParam().reading);
}

// The credential of 404 bytes is complete and needs no padding, so only the 400-byte limit of RPC
// can refuse it. Cutting at 18 bytes ends the record inside its fifth word. The credential
// "stamp123" passes although it is no real one: its contents are not looked into.
INSTANTIATE_TEST_SUITE_P(
    Cases, RpcCallHeaders,
    ::testing::Values(CallCase{"unix_credential", callHeader(0, 2) + word(1) + word(8) + "stamp123" + noAuth,
                               rpc::CallReading::call},
                      CallCase{"empty", "", rpc::CallReading::notCall},
                      CallCase{"a_reply", callHeader(1, 2) + noAuth, rpc::CallReading::notCall},
                      CallCase{"cut_in_the_header", callHeader(0, 2).substr(0, 18), rpc::CallReading::notCall},
                      CallCase{"rpc_version_3", callHeader(0, 3) + noAuth, rpc::CallReading::rpcMismatch},
                      CallCase{"credential_over_400_bytes",
                               callHeader(0, 2) + word(1) + word(404) + std::string(404, 'c') + noAuth,
                               rpc::CallReading::badCredential},
                      CallCase{"verifier_missing", callHeader(0, 2) + noAuth, rpc::CallReading::badCredential}),
    [](const auto& info) { return std::string(info.param.name); });

// What readReply returns says only whether the record is a reply to the given xid. A refusal is a
// good reply as well, and the caller must look at accepted and status to tell it from success.
TEST(RpcMessages, RepliesReadBackAndAnotherXidIsNoReply) {
    rpc::Reply reply;
    std::string success = rpc::acceptedReply(9, rpc::AcceptStatus::success, "RES!");
    ASSERT_TRUE(rpc::readReply(success, 9, reply));
    EXPECT_TRUE(reply.accepted);
    EXPECT_EQ(reply.results, "RES!");
    EXPECT_FALSE(rpc::readReply(success, 8, reply));
    ASSERT_TRUE(rpc::readReply(rpc::acceptedReply(9, rpc::AcceptStatus::procedureUnavailable), 9, reply));
    EXPECT_EQ(reply.status, rpc::AcceptStatus::procedureUnavailable);
    ASSERT_TRUE(rpc::readReply(rpc::rpcMismatchReply(9), 9, reply));
    EXPECT_FALSE(reply.accepted);
    ASSERT_TRUE(rpc::readReply(rpc::programMismatchReply(9, 1, 1), 9, reply));
    EXPECT_EQ(reply.status, rpc::AcceptStatus::programMismatch);
}

TEST(Vxi11Messages, HaveTheWireLayoutOfTheProtocol) {
    vxi11::CreateLinkParms parms{0x1234, true, 2500, "gpib0,5"};
    EXPECT_EQ(vxi11::encode(parms), word(0x1234) + word(1) + word(2500) + word(7) + "gpib0,5\0"s);
    vxi11::ReadResp resp{0, vxi11::reasons::end, "ID\n"};
    // The reason "end" is 4 on the wire, and the three bytes of data are padded with one zero that
    // their length leaves out.
    EXPECT_EQ(vxi11::encode(resp), word(0) + word(4) + word(3) + "ID\n\0"s);
    EXPECT_EQ(vxi11::encode(gpib::portmap::Mapping{vxi11::coreProgram, 1, gpib::portmap::tcp, 0}),
              word(0x0607AF) + word(1) + word(6) + word(0));
}

TEST(Vxi11Messages, ReadBackAsWrittenAndRefuseWhatIsCutShort) {
    vxi11::DocmdParms parms{3, vxi11::flags::waitLock, 1000, 2000, vxi11::commands::sendCommand, true, 1, "?_@%"};
    std::string bytes = vxi11::encode(parms);
    vxi11::DocmdParms back;
    ASSERT_TRUE(vxi11::decode(bytes, back));
    EXPECT_EQ(back.link, 3);
    EXPECT_EQ(back.flags, vxi11::flags::waitLock);
    EXPECT_EQ(back.ioTimeout, 1000u);
    EXPECT_EQ(back.lockTimeout, 2000u);
    EXPECT_EQ(back.command, vxi11::commands::sendCommand);
    EXPECT_TRUE(back.networkOrder);
    EXPECT_EQ(back.dataSize, 1);
    EXPECT_EQ(back.dataIn, "?_@%");
    // Each shorter prefix, from no bytes to one byte missing, must be refused, so a message cut
    // between two fields is no better than one cut inside a field.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(vxi11::decode(std::string_view(bytes).substr(0, cut), back)) << cut;
    vxi11::CreateLinkParms link;
    // The 260 bytes are 257 rounded up to whole words, so nothing is missing and only the limit on
    // the device name can refuse the message. The 41 bytes in 44 below test the limit on the
    // handle in the same way.
    EXPECT_FALSE(vxi11::decode(word(1) + word(0) + word(0) + word(257) + std::string(260, 'g'), link));
    vxi11::EnableSrqParms srq;
    EXPECT_FALSE(vxi11::decode(word(1) + word(1) + word(41) + std::string(44, 'h'), srq));
}

// A code without a text of its own still shows its number.
TEST(Vxi11Messages, ErrorsAreToldByName) {
    EXPECT_EQ(vxi11::errorText(8), "operation not supported (error 8)");
    EXPECT_EQ(vxi11::errorText(11), "device locked by another link (error 11)");
    EXPECT_EQ(vxi11::errorText(2), "an unknown error (error 2)");
}

}  // namespace
