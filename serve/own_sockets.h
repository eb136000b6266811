// An interface of the server that keeps its sockets itself, as one with many clients
// at once and replies that come later does (VXI-11): the server polls what it asks
// for beside its one-client ports, hands it the results, and wakes it by its timeout.
#pragma once

#include <poll.h>

#include <string>
#include <vector>

namespace serve {

class OwnSockets {
public:
    virtual ~OwnSockets() = default;
    // Its lines of the server's port list ("vxi11 127.0.0.1:40123").
    virtual std::vector<std::string> portLines() const = 0;
    // The descriptors to poll, appended; serve() takes their results in that order.
    virtual void watch(std::vector<pollfd>& polled) const = 0;
    virtual void serve(const pollfd* results, size_t count) = 0;
    // Until it must be served again with nothing polled; -1 for no end.
    virtual int timeoutMs() const = 0;
    // Every client leaves.
    virtual void closeAll() = 0;
};

}  // namespace serve
