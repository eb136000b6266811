// The server's side of one ONC RPC program on a port: reads a call, refuses what is
// not for the program (PROG_UNAVAIL, PROG_MISMATCH, RPC_MISMATCH, AUTH_ERROR) and
// hands the rest to the program, whose answer becomes the reply.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gpib/rpc_message.h"

namespace serve {

struct RpcAnswer {
    gpib::rpc::AcceptStatus status = gpib::rpc::AcceptStatus::success;
    std::string results;  // of a success
};

// The program's answer to a call of its own; nullopt when it answers later.
using RpcHandler = std::function<std::optional<RpcAnswer>(const gpib::rpc::Call&)>;

// The record of the reply; nullopt when none goes now (the record is no call, or the
// program answers later).
std::optional<std::string> replyTo(std::string_view record, uint32_t program, uint32_t version,
                                   const RpcHandler& handler);


}  // namespace serve
