#include "serve/rpc_service.h"

namespace serve {

using gpib::rpc::AcceptStatus;

std::optional<std::string> replyTo(std::string_view record, uint32_t program, uint32_t version,
                                   const RpcHandler& handler) {
    gpib::rpc::Call call;
    switch (gpib::rpc::readCall(record, call)) {
    case gpib::rpc::CallReading::notCall: return std::nullopt;
    case gpib::rpc::CallReading::rpcMismatch: return gpib::rpc::rpcMismatchReply(call.xid);
    case gpib::rpc::CallReading::badCredential: return gpib::rpc::authErrorReply(call.xid);
    case gpib::rpc::CallReading::call: break;
    }
    if (call.program != program) return gpib::rpc::acceptedReply(call.xid, AcceptStatus::programUnavailable);
    if (call.version != version) return gpib::rpc::programMismatchReply(call.xid, version, version);
    std::optional<RpcAnswer> answer = handler(call);
    if (!answer) return std::nullopt;
    return gpib::rpc::acceptedReply(call.xid, answer->status, answer->results);
}

}  // namespace serve
