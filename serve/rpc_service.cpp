#include "serve/rpc_service.h"

#include "gpib/rpc_record.h"

namespace serve {

using gpib::rpc::AcceptStatus;

bool replyTo(std::string_view record, uint32_t program, uint32_t version, const RpcHandler& handler,
             std::string& out) {
    gpib::rpc::Call call;
    switch (gpib::rpc::readCall(record, call)) {
    case gpib::rpc::CallReading::notCall: return false;
    case gpib::rpc::CallReading::rpcMismatch: gpib::rpc::appendRecord(out, gpib::rpc::rpcMismatchReply(call.xid)); return true;
    case gpib::rpc::CallReading::badCredential: gpib::rpc::appendRecord(out, gpib::rpc::authErrorReply(call.xid)); return true;
    case gpib::rpc::CallReading::call: break;
    }
    if (call.program != program) {
        gpib::rpc::appendRecord(out, gpib::rpc::acceptedReply(call.xid, AcceptStatus::programUnavailable));
        return true;
    }
    if (call.version != version) {
        gpib::rpc::appendRecord(out, gpib::rpc::programMismatchReply(call.xid, version, version));
        return true;
    }
    const size_t start = out.size();
    out.append(gpib::rpc::recordHeaderBytes, '\0');
    out += gpib::rpc::acceptedReply(call.xid, AcceptStatus::success);
    std::optional<AcceptStatus> status = handler(call, out);
    if (status == AcceptStatus::success) {
        gpib::rpc::markRecord(out, start);
        return true;
    }
    out.resize(start);
    if (!status) return false;
    gpib::rpc::appendRecord(out, gpib::rpc::acceptedReply(call.xid, *status));
    return true;
}

}  // namespace serve
