// A listening TCP socket at ADDR:PORT: a numeric address or a host name, an IPv6
// address in brackets; port 0 takes a free one. An empty address is refused, so that
// listening on every interface is always asked for by name (0.0.0.0).
#pragma once

#include <string>

namespace serve {

struct Listener {
    int fd = -1;
    std::string address;  // where it listens, as ADDR:PORT with the port it got
};

// What is wrong with the text of ADDR:PORT; "" when it reads.
std::string checkListenAddress(const std::string& where);
// "" and the listener, or why there is none.
std::string listenAt(const std::string& where, Listener& listener);
// The next client waiting at the listener, non-blocking, with TCP_NODELAY: an
// instrument answers short messages, which must not wait for more to send with them.
// -1 when none can be taken.
int acceptClient(int listenerFd);
// Acknowledges what the client sends at once, not after the usual delay: a client
// that leaves Nagle's algorithm on sends a query that follows a write only once the
// write is acknowledged, and would wait 40 ms for it. The system falls back to
// delayed acknowledgements by itself, so this goes after every receive.
void acknowledgeAtOnce(int clientFd);

}  // namespace serve
