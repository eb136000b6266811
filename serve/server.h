// Serves each service on its own port in one thread, as the simulation is
// single-threaded: one client at a time per port, a second one waiting in the listen
// queue until the first leaves. A client's bytes are handed to its service only while
// nothing waits to go back to it, so a client that does not read its replies holds
// one reply and one receive buffer of the server's memory, no more. A client from
// whom nothing came and to whom nothing went for the idle timeout is closed, so that
// a silent client or one that stopped reading does not hold its port for ever.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "win16/types.h"

namespace serve {

struct Service {
    const char* name;    // the first word of its port line
    std::string listen;  // ADDR:PORT
    // Takes bytes up to the end of one message and appends what goes back; returns the count taken.
    size_t (*input)(const BYTE* bytes, size_t count, std::string& reply);
    void (*clientLeft)();
};

constexpr int defaultIdleTimeoutMs = 30000;

struct ServerSettings {
    int board = 0;  // for the trace lines
    int idleTimeoutMs = defaultIdleTimeoutMs;  // 0: a client may stay idle for ever
};

// Listens for every service, prints "NAME ADDR:PORT" for each on standard output,
// then serves until SIGINT or SIGTERM. "" once stopped, else why it could not serve.
std::string serve(const std::vector<Service>& services, const ServerSettings& settings);

}  // namespace serve
