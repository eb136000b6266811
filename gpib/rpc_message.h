// ONC RPC messages (RFC 5531, version 2): the header of a call and of its reply. The
// server side reads a call and writes any reply; the client side writes a call and
// reads the reply to it. Credentials are read and not checked (VXI-11 asks for none).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gpib::rpc {

constexpr uint32_t rpcVersion = 2;

enum class AcceptStatus : uint32_t {
    success = 0,
    programUnavailable = 1,
    programMismatch = 2,
    procedureUnavailable = 3,
    garbageArguments = 4,
    systemError = 5,
};

struct Call {
    uint32_t xid = 0;
    uint32_t program = 0;
    uint32_t version = 0;
    uint32_t procedure = 0;
    std::string_view arguments;  // into the record
};

enum class CallReading {
    call,          // `call` holds it
    notCall,       // a reply, or too short to tell: nothing goes back
    rpcMismatch,   // another RPC version: the reply is rpcMismatchReply
    badCredential  // a credential or verifier that does not read: authErrorReply
};

// `xid` is set whenever the record holds one.
CallReading readCall(std::string_view record, Call& call);

// The reply's record for each outcome. `results` follow a success only.
std::string acceptedReply(uint32_t xid, AcceptStatus status, std::string_view results = {});
// PROG_MISMATCH, with the versions of the program served.
std::string programMismatchReply(uint32_t xid, uint32_t low, uint32_t high);
std::string rpcMismatchReply(uint32_t xid);
std::string authErrorReply(uint32_t xid);

// The client's side.
std::string callMessage(const Call& call, std::string_view arguments);

struct Reply {
    bool accepted = false;                        // MSG_ACCEPTED, else MSG_DENIED
    AcceptStatus status = AcceptStatus::success;  // when accepted
    std::string_view results;                     // after a success, into the record
};

// False for a record that is no reply to call `xid`.
bool readReply(std::string_view record, uint32_t xid, Reply& reply);

// "PROG_UNAVAIL" and so on, for messages.
const char* acceptStatusName(AcceptStatus status);

}  // namespace gpib::rpc
