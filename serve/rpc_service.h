// The server's side of one ONC RPC program on a port: reads a call, refuses what is
// not for the program (PROG_UNAVAIL, PROG_MISMATCH, RPC_MISMATCH, AUTH_ERROR) and
// hands the rest to the program. The reply goes out record-marked, its results
// written by the program straight behind the reply's header, so that a curve is not
// copied on its way out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gpib/rpc_message.h"

namespace serve {

// The program's answer to a call of its own, with the results of a success appended
// to `results`; nullopt when it answers later.
using RpcHandler = std::function<std::optional<gpib::rpc::AcceptStatus>(const gpib::rpc::Call&, std::string& results)>;

// Appends the record-marked reply to `out`; false when none goes now (the record is
// no call, or the program answers later).
bool replyTo(std::string_view record, uint32_t program, uint32_t version, const RpcHandler& handler,
             std::string& out);

}  // namespace serve
