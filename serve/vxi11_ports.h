// The sockets of the VXI-11 gateway (serve/vxi11_gateway.h): the core channel's port,
// the abort channel's beside it, and a portmapper that answers GETPORT for the core
// channel. Unlike the one-client ports of the server, each takes many clients at
// once (a VISA client opens a connection per session, and the abort channel is one
// more), up to largestVxi11Clients; one more is closed at once. Each connection
// reads ONC RPC records of at most largestMessage and a little more: a fragment that
// claims more closes the connection with a trace line ("vxi11: ..."), and the other
// clients go on. A client's records are taken one at a time: while a reply waits to
// be sent, or its call waits (a lock, a read's timeout), nothing more is read from it.
// A connection (of any of the three) from which nothing came and to which nothing went
// for the idle timeout, with no call of it waiting, is closed, and so is one whose
// record begun does not arrive whole in the message timeout, as on the server's other
// ports; its links and locks go as when the client leaves.
//
// The portmapper answers on `portmapper` when given; else on port 111 of the core
// channel's address when it may bind it; else it registers the core channel with a
// portmapper already running there (and takes it back at the end); else it notes that
// clients must be told the port.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serve/client_timeouts.h"
#include "serve/listener.h"
#include "serve/own_sockets.h"
#include "serve/vxi11_gateway.h"

namespace serve {

constexpr size_t largestVxi11Clients = 64;

class Vxi11Ports final : public OwnSockets {
public:
    Vxi11Ports(Vxi11Gateway& gateway, int board, ClientTimeouts timeouts = {});
    ~Vxi11Ports() override;
    Vxi11Ports(const Vxi11Ports&) = delete;
    Vxi11Ports& operator=(const Vxi11Ports&) = delete;

    // "" once listening, else why not. `portmapper` "" for the default search above.
    std::string listen(const std::string& core, const std::string& portmapper);
    // "vxi11 ADDR:PORT", "vxi11-abort ADDR:PORT", and "portmapper ADDR:PORT" for its
    // own or "rpcbind ADDR:111" for the running one it registered with.
    std::vector<std::string> portLines() const override;
    // Why no portmapper finds the core channel; "" when one does.
    const std::string& portmapperNote() const { return portmapperNote_; }

    // The descriptors to poll, appended; serve() takes their results in the same order.
    void watch(std::vector<pollfd>& polled) const override;
    void serve(const pollfd* results, size_t count) override;
    // Until the next waiting call's deadline or a connection's timeout; -1 for none.
    int timeoutMs() const override;
    // Every client leaves; the registration with a running portmapper is taken back.
    void closeAll() override;

private:
    enum class Channel { core, abort, portmapper };
    struct Connection;

    void accept(Channel channel, int listenerFd);
    void receive(Connection& connection);
    void takeInput(Connection& connection);
    void sendOutput(Connection& connection);
    void drop(Connection& connection);
    void deliverDue();
    void noteRecordBegun(Connection& connection);
    void closeStalled();
    std::optional<GatewayClock::time_point> idleDeadline(const Connection& connection) const;
    void answerPortmapper(std::string_view record, std::string& out) const;

    Vxi11Gateway& gateway_;
    int board_;
    ClientTimeouts timeouts_;
    Listener core_, abort_, portmapper_;
    std::string portmapperNote_;
    std::string registeredWith_;  // the running portmapper's ADDR:PORT, "" for none
    std::vector<std::unique_ptr<Connection>> connections_;
    ConnectionId nextId_ = 1;
};

}  // namespace serve
