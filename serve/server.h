// Serves each interface on its own port in one thread, as the simulation is
// single-threaded: one client at a time per port, a second one waiting in the listen
// queue until the first leaves. A client's bytes are handed to its interface only
// while nothing waits to go back to it, so a client that does not read its replies
// holds one reply and one receive buffer of the server's memory, no more. A client
// from whom nothing came and to whom nothing went for the idle timeout is closed, so
// that a silent client or one that stopped reading does not hold its port for ever;
// so is one whose message does not arrive whole in its time, however it trickles.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "serve/client_timeouts.h"
#include "serve/interface.h"
#include "serve/own_sockets.h"

namespace serve {

struct Service {
    Interface& interface;
    std::string listen;  // ADDR:PORT
};

struct ServerSettings {
    int board = 0;  // for the trace lines
    // Of the ports here; the interfaces with sockets of their own are given theirs.
    ClientTimeouts timeouts;
    // Called after each message an interface took from a client (to note what it
    // changed); may be empty.
    std::function<void()> afterInput;
    // Work of the caller's own on the server's thread (a save that waits a little for
    // the messages after it): the milliseconds until it is due, -1 for none, and what
    // does it once due, called at every turn of the loop. Either may be empty.
    std::function<int()> dueInMs;
    std::function<void()> doDue;
    // Interfaces with sockets of their own, listening already, served beside the ports.
    std::vector<OwnSockets*> ownSockets;
    // Says where an interface listens, once every one does; empty: "NAME ADDR:PORT" a
    // line on standard output.
    std::function<void(const std::string& name, const std::string& address)> listening;
};

// Listens for every service, says where each listens and where the interfaces with
// sockets of their own do (settings.listening), then serves until SIGINT or SIGTERM.
// "" once stopped, else why it could not serve.
std::string serve(const std::vector<Service>& services, const ServerSettings& settings);

}  // namespace serve
