/*
 * Builds and parses the headers of ONC RPC messages, for both the calling and the serving side.
 * Each builder writes its header words through an XDR writer into a string, and procedure
 * arguments or results, already encoded, are appended unchanged. The two parsers walk the same
 * layout in order and hand over whatever follows the header as the payload. Credentials are
 * neither sent nor evaluated, only skipped.
 */
#include "gpib/rpc_message.h"

#include "gpib/xdr.h"

namespace gpib::rpc {

namespace {

constexpr uint32_t callType = 0, replyType = 1;
constexpr uint32_t messageAccepted = 0, messageDenied = 1;
constexpr uint32_t rejectedRpcMismatch = 0, rejectedAuthError = 1;
constexpr uint32_t authBadCredential = 1;
constexpr uint32_t authNone = 0;
// RFC 5531: the body of a credential or verifier holds 400 bytes at the most.
constexpr size_t largestAuthBody = 400;

// An opaque_auth: flavor and body.
void skipAuth(xdr::Reader& reader) {
    // The flavor is read just to move past it; the body's length varies, so it must be read to
    // find the next field.
    reader.uint32();
    reader.opaque(largestAuthBody);
}

// Flavor 0 and an empty body: two words, 8 bytes.
void writeNoAuth(xdr::Writer& writer) {
    writer.uint32(authNone);
    writer.opaque({});
}

std::string replyStart(uint32_t xid, uint32_t stat) {
    std::string out;
    xdr::Writer writer(out);
    writer.uint32(xid);
    writer.uint32(replyType);
    writer.uint32(stat);
    return out;
}

}  // namespace

// call.xid is filled in before any check, so the caller has the id for an error reply when the
// result is rpcMismatch or badCredential.
CallReading readCall(std::string_view record, Call& call) {
    xdr::Reader reader(record);
    call.xid = reader.uint32();
    if (reader.uint32() != callType || !reader.ok) return CallReading::notCall;
    uint32_t version = reader.uint32();
    call.program = reader.uint32();
    call.version = reader.uint32();
    call.procedure = reader.uint32();
    if (!reader.ok) return CallReading::notCall;
    // Checked before the credentials, since their layout is only known for this RPC version.
    if (version != rpcVersion) return CallReading::rpcMismatch;
    // The credential comes first, then the verifier.
    skipAuth(reader);
    skipAuth(reader);
    if (!reader.ok) return CallReading::badCredential;
    call.arguments = reader.rest();
    return CallReading::call;
}

std::string acceptedReply(uint32_t xid, AcceptStatus status, std::string_view results) {
    std::string out = replyStart(xid, messageAccepted);
    xdr::Writer writer(out);
    writeNoAuth(writer);
    writer.uint32(uint32_t(status));
    // Results given with any other status are dropped.
    if (status == AcceptStatus::success) out.append(results);
    return out;
}

// The supported range, low to high, follows the status word directly, where results would
// otherwise stand.
std::string programMismatchReply(uint32_t xid, uint32_t low, uint32_t high) {
    std::string out = acceptedReply(xid, AcceptStatus::programMismatch);
    xdr::Writer writer(out);
    writer.uint32(low);
    writer.uint32(high);
    return out;
}

std::string rpcMismatchReply(uint32_t xid) {
    std::string out = replyStart(xid, messageDenied);
    xdr::Writer writer(out);
    writer.uint32(rejectedRpcMismatch);
    // Lowest and highest supported version; the same number twice, as only one is spoken.
    writer.uint32(rpcVersion);
    writer.uint32(rpcVersion);
    return out;
}

std::string authErrorReply(uint32_t xid) {
    std::string out = replyStart(xid, messageDenied);
    xdr::Writer writer(out);
    writer.uint32(rejectedAuthError);
    writer.uint32(authBadCredential);
    return out;
}

// The header comes to 40 bytes: six words, then 8 bytes each for an empty credential and verifier.
// The arguments start right after it.
std::string callMessage(const Call& call, std::string_view arguments) {
    std::string out;
    xdr::Writer writer(out);
    writer.uint32(call.xid);
    writer.uint32(callType);
    writer.uint32(rpcVersion);
    writer.uint32(call.program);
    writer.uint32(call.version);
    writer.uint32(call.procedure);
    writeNoAuth(writer);
    writeNoAuth(writer);
    out.append(arguments);
    return out;
}

// False means the record is not a usable reply to this xid, and Client::call then goes on waiting.
// A denial returns true with accepted false, leaving status and results unset.
bool readReply(std::string_view record, uint32_t xid, Reply& reply) {
    xdr::Reader reader(record);
    if (reader.uint32() != xid || reader.uint32() != replyType) return false;
    uint32_t stat = reader.uint32();
    if (stat == messageDenied) {
        reply.accepted = false;
        return reader.ok;
    }
    if (stat != messageAccepted) return false;
    skipAuth(reader);
    uint32_t status = reader.uint32();
    // The range check comes before the cast, so reply.status holds no value beyond systemError.
    if (!reader.ok || status > uint32_t(AcceptStatus::systemError)) return false;
    reply.accepted = true;
    reply.status = AcceptStatus(status);
    reply.results = reader.rest();
    return true;
}

const char* acceptStatusName(AcceptStatus status) {
    switch (status) {
    case AcceptStatus::success: return "SUCCESS";
    case AcceptStatus::programUnavailable: return "PROG_UNAVAIL";
    case AcceptStatus::programMismatch: return "PROG_MISMATCH";
    case AcceptStatus::procedureUnavailable: return "PROC_UNAVAIL";
    case AcceptStatus::garbageArguments: return "GARBAGE_ARGS";
    case AcceptStatus::systemError: return "SYSTEM_ERR";
    }
    return "an unknown status";
}

}  // namespace gpib::rpc
