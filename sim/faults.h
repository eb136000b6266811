// The faults a test can switch on in a simulated scope. All are off in a new scope.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "win16/types.h"

namespace sim {

struct Faults {
    // The scope takes no part in the bus: writes find no listener, reads no talker.
    bool silent = false;
    // The n-th message from now (1 = the next) is refused: the scope does not take
    // its first bytes, so that write stalls. It fires once; 0 = off.
    int refuseMessage = 0;
    // Queries that get no reply, for example "acq:mode?" (any letter case, long or
    // short headers); the other queries of the message still answer.
    std::vector<std::string> noReply;
    // A message holding the query gets exactly the reply text as its whole reply:
    // no ';' joining, no terminator added, END on its last byte.
    struct ReplyOverride {
        ReplyOverride(std::string query, std::string reply)
            : query(std::move(query)), reply(std::make_shared<const std::string>(std::move(reply))) {}
        std::string query;
        // Shared with the scope's output queue, so that a long reply (a whole curve
        // block) is not copied at every query.
        std::shared_ptr<const std::string> reply;
    };
    std::vector<ReplyOverride> replyOverrides;
    // Bytes sent before the '#' of a curve block.
    std::string curvePrefix;
    // The digit count that a curve block's header claims, 0..9; -1 tells the truth.
    int blockDigits = -1;
    // Replies end without their line feed; END rides on the last byte before it.
    bool missingTerminator = false;
    // Once per reply the talker stops after `shortReadAfter` bytes of it (0 = off);
    // with `shortReadEnds` that byte carries END. The rest follows on the next read.
    DWORD shortReadAfter = 0;
    bool shortReadEnds = false;
    // When not empty, replaces the identification after "ID ".
    std::string identity;
};

}  // namespace sim
