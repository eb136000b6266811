/*
 * Runs the sockets of a VXI-11 gateway from a poll loop: the caller polls what watch() appends for
 * at most timeoutMs() and hands the results to serve(). Bytes go from receive() through a
 * connection's record reader in takeInput() to the gateway or the built-in portmapper, and
 * sendOutput() sends the reply and then takes up input left over. Pending output or a waiting call
 * stops takeInput(), so a connection has one call under way at a time. Dropped connections stay
 * listed with descriptor -1 until serve() ends.
 */
#include "serve/vxi11_ports.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "gpib/byte_stream.h"
#include "gpib/rpc_client.h"
#include "gpib/rpc_record.h"
#include "gpib/trace.h"
#include "gpib/vxi11_messages.h"
#include "serve/limits.h"
#include "serve/rpc_service.h"

namespace serve {

namespace {

constexpr size_t receiveChunk = size_t(64) << 10;
// A call's header and a write's other arguments besides its data.
constexpr size_t largestRecord = largestMessage + 4096;
constexpr DWORD registrationTimeoutMs = 2000;
constexpr uint32_t portmapSet = 1, portmapUnset = 2, portmapNull = 0;

// ADDR of ADDR:PORT, with its brackets.
std::string hostOf(const std::string& where) { return where.substr(0, where.rfind(':')); }
// The last colon is the one before the port, since an IPv6 address has colons of its own:
// "[::1]:4880" gives 4880. Digits must follow it, as std::stoul throws without them.
uint16_t portOf(const std::string& where) { return uint16_t(std::stoul(where.substr(where.rfind(':') + 1))); }

// SET or UNSET of the core channel at a running portmapper; "" when it agreed.
std::string changeRegistration(const std::string& portmapper, uint32_t procedure, uint16_t corePort) {
    gpib::StreamDevice device;
    if (std::string error = gpib::parseStreamDevice("tcp:" + portmapper, 0, device); !error.empty()) return error;
    gpib::rpc::Client client(4096);
    if (std::string error = client.connect(device, registrationTimeoutMs); !error.empty()) return error;
    std::string_view results;
    std::string problem;
    gpib::portmap::Mapping mapping{gpib::vxi11::coreProgram, gpib::vxi11::programVersion, gpib::portmap::tcp, corePort};
    if (client.call(gpib::portmap::program, gpib::portmap::version, procedure, gpib::vxi11::encode(mapping),
                    registrationTimeoutMs, results, problem) != gpib::rpc::CallStatus::done)
        return problem;
    gpib::portmap::Port agreed;  // the answer is a bool, one word like a port
    if (!gpib::vxi11::decode(results, agreed) || agreed.port != 1) return "the portmapper refused";
    return "";
}

}  // namespace

// What one client socket has in progress. Bytes of `input` before `taken` have gone to the reader,
// and bytes of `output` before `sent` to the socket. The reader holds the unfinished record, so
// `input` may be empty in the middle of one.
struct Vxi11Ports::Connection {
    int fd = -1;
    Channel channel = Channel::core;
    ConnectionId id = 0;
    gpib::rpc::RecordReader reader{largestRecord};
    std::string input;  // received, not yet taken
    size_t taken = 0;
    std::string record;  // the call being answered
    // For the client, not yet sent. Both keep their memory from one call to the next, so
    // that a curve does not meet fresh pages every time.
    std::string output;
    size_t sent = 0;
    // Set when the client has closed its sending side. Replies still owed go out first, and
    // watch() stops asking for input, which would otherwise report readable without end.
    bool clientDone = false;
    GatewayClock::time_point lastMoved;  // when a byte last came from or went to the client
    std::optional<GatewayClock::time_point> recordBegun;  // while the reader holds part of a record
    size_t recordBytes = 0;                                 // received since then
};

Vxi11Ports::Vxi11Ports(Vxi11Gateway& gateway, int board, ClientTimeouts timeouts)
    : gateway_(gateway), board_(board), timeouts_(timeouts) {}

Vxi11Ports::~Vxi11Ports() { closeAll(); }

// Opens the core port first, since the other default addresses take its host. A failure here or at
// the abort port is returned, while a default search that finds no portmapper is only noted and
// still counts as listening.
std::string Vxi11Ports::listen(const std::string& core, const std::string& portmapper) {
    if (std::string error = listenAt(core, core_); !error.empty()) return error;
    // Port 0 lets the system choose a free port; the address is read back below so that
    // create_link can tell clients which one it was.
    if (std::string error = listenAt(hostOf(core_.address) + ":0", abort_); !error.empty()) return error;
    gateway_.setAbortPort(portOf(abort_.address));
    if (!portmapper.empty()) return listenAt(portmapper, portmapper_);
    std::string wellKnown = hostOf(core_.address) + ":" + std::to_string(gpib::portmap::wellKnownPort);
    std::string bindError = listenAt(wellKnown, portmapper_);
    if (bindError.empty()) return "";
    std::string registerError = changeRegistration(wellKnown, portmapSet, portOf(core_.address));
    if (registerError.empty()) {
        registeredWith_ = wellKnown;
        return "";
    }
    portmapperNote_ = bindError + "; no portmapper there to register with (" + registerError +
                      "): a client must be told port " + std::to_string(portOf(core_.address));
    return "";
}

std::vector<std::string> Vxi11Ports::portLines() const {
    std::vector<std::string> lines{"vxi11 " + core_.address, "vxi11-abort " + abort_.address};
    if (portmapper_.fd >= 0) lines.push_back("portmapper " + portmapper_.address);
    if (!registeredWith_.empty()) lines.push_back("rpcbind " + registeredWith_);
    return lines;
}

void Vxi11Ports::watch(std::vector<pollfd>& polled) const {
    // A listener that is not open keeps its slot with descriptor -1, which poll() ignores. serve()
    // relies on the three listeners coming first and the connections following in list order.
    for (const Listener* listener : {&core_, &abort_, &portmapper_})
        polled.push_back({listener->fd, short(listener->fd >= 0 ? POLLIN : 0), 0});
    for (const auto& connection : connections_) {
        // While a reply or a waiting call is pending, the client's further calls are left in the
        // socket rather than piling up in memory here.
        bool wantsInput = connection->output.empty() && !gateway_.waiting(connection->id) && !connection->clientDone;
        short events = !connection->output.empty() ? POLLOUT : wantsInput ? POLLIN : 0;
        polled.push_back({connection->fd, events, 0});
    }
}

void Vxi11Ports::serve(const pollfd* results, size_t count) {
    const Listener* listeners[] = {&core_, &abort_, &portmapper_};
    const Channel channels[] = {Channel::core, Channel::abort, Channel::portmapper};
    // The connections as they were when watched: accepting adds to the end.
    std::vector<Connection*> watched;
    for (const auto& connection : connections_) watched.push_back(connection.get());
    // Slots 0 to 2 are the listeners, so result 3 belongs to the first connection. Bounding by the
    // connections watched leaves out clients accepted in this same pass, which have no result yet.
    for (size_t i = 0; i < std::min<size_t>(count, watched.size() + 3); ++i) {
        if (!results[i].revents) continue;
        if (i < 3) {
            accept(channels[i], listeners[i]->fd);
            continue;
        }
        Connection& connection = *watched[i - 3];
        if (connection.fd < 0) continue;
        if (!connection.output.empty()) sendOutput(connection);
        else receive(connection);
    }
    // First, so that a lock a closed client held goes to the call waiting on it.
    closeStalled();
    deliverDue();
    // Removed only now, since `watched` holds plain pointers and the steps above drop connections
    // while going through the list.
    std::erase_if(connections_, [](const auto& connection) { return connection->fd < 0; });
}

int Vxi11Ports::timeoutMs() const {
    std::optional<GatewayClock::time_point> deadline = gateway_.nextDeadline();
    const auto until = [&deadline](std::optional<GatewayClock::time_point> when) {
        if (when && (!deadline || *when < *deadline)) deadline = when;
    };
    for (const auto& connection : connections_) {
        until(idleDeadline(*connection));
        until(messageDeadline(timeouts_, connection->recordBegun, connection->recordBytes));
    }
    if (!deadline) return -1;
    // Rounding up keeps poll() from waking just before the deadline: 0.4 ms left becomes 1, not 0,
    // which would spin. A deadline already past gives 0, and the cap of one day keeps the value
    // within an int.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - GatewayClock::now()).count();
    return int(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

// Clients go before the listeners, and drop() tells the gateway about those of the core channel.
// The state cleared here leaves a second call nothing to do, as when the destructor follows an
// explicit close.
void Vxi11Ports::closeAll() {
    for (auto& connection : connections_)
        if (connection->fd >= 0) drop(*connection);
    connections_.clear();
    for (Listener* listener : {&core_, &abort_, &portmapper_}) {
        if (listener->fd >= 0) ::close(listener->fd);
        listener->fd = -1;
    }
    if (!registeredWith_.empty()) changeRegistration(registeredWith_, portmapUnset, portOf(core_.address));
    registeredWith_.clear();
}

void Vxi11Ports::accept(Channel channel, int listenerFd) {
    int fd = acceptClient(listenerFd);
    if (fd < 0) return;
    // The limit covers the clients of all three ports together. The extra one is accepted and then
    // closed, since left in the queue it would keep the listener readable.
    if (connections_.size() >= largestVxi11Clients) {
        ::close(fd);
        gpib::addTrace(board_, "vxi11: a client beyond " + std::to_string(largestVxi11Clients) + " closed at once");
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->channel = channel;
    // Ids are not reused, unlike descriptors, so a reply or lock in the gateway cannot pass to a
    // later client that got the same descriptor number.
    connection->id = nextId_++;
    connection->lastMoved = GatewayClock::now();
    connections_.push_back(std::move(connection));
}

// Call it once for a connection, while its descriptor is open. The object itself stays in place,
// so callers looping over the list may go on.
void Vxi11Ports::drop(Connection& connection) {
    ::close(connection.fd);
    connection.fd = -1;
    if (connection.channel == Channel::core) gateway_.connectionClosed(connection.id);
}

// Only called with all input taken, so the buffer holds one receive at the most.
void Vxi11Ports::receive(Connection& connection) {
    connection.input.resize(receiveChunk);
    ssize_t got = ::recv(connection.fd, connection.input.data(), receiveChunk, 0);
    acknowledgeAtOnce(connection.fd);
    connection.input.resize(got > 0 ? size_t(got) : 0);
    connection.taken = 0;
    if (got > 0) {
        connection.lastMoved = GatewayClock::now();
        // Counts only bytes after the receive that began the record: 100 bytes and then 200 give
        // 200.
        if (connection.recordBegun) connection.recordBytes += size_t(got);
    }
    if (got == 0) connection.clientDone = true;
    if (got < 0 && errno != EAGAIN && errno != EINTR) {
        drop(connection);
        return;
    }
    takeInput(connection);
}

// Feeds received bytes to the reader until a call yields a reply or has to wait. With two calls in
// one receive, the first is answered and the second stays in `input` from `taken` on, until
// sendOutput() has sent the reply and calls here again.
void Vxi11Ports::takeInput(Connection& connection) {
    while (connection.fd >= 0 && connection.output.empty() && !gateway_.waiting(connection.id) &&
           connection.taken < connection.input.size()) {
        connection.taken += connection.reader.take(std::string_view(connection.input).substr(connection.taken));
        if (connection.reader.broken()) {
            gpib::addTrace(board_, "vxi11: " + connection.reader.problem() + "; connection closed");
            drop(connection);
            return;
        }
        if (!connection.reader.hasRecord()) continue;
        connection.reader.takeRecord(connection.record);
        switch (connection.channel) {
        case Channel::core: gateway_.coreRecord(connection.id, connection.record, GatewayClock::now(), connection.output); break;
        case Channel::abort: gateway_.abortRecord(connection.record, connection.output); break;
        case Channel::portmapper: answerPortmapper(connection.record, connection.output); break;
        }
    }
    if (connection.taken == connection.input.size()) {
        connection.input.clear();
        connection.taken = 0;
    }
    noteRecordBegun(connection);
    // A client that has sent its last still gets its replies before it is let go.
    if (connection.fd >= 0 && connection.clientDone && connection.input.empty() && connection.output.empty() &&
        !gateway_.waiting(connection.id))
        drop(connection);
}

// Sends as much as the socket accepts and keeps the rest for the next POLLOUT. MSG_NOSIGNAL turns
// a vanished client into an error return instead of a SIGPIPE that could end the process.
void Vxi11Ports::sendOutput(Connection& connection) {
    ssize_t put = ::send(connection.fd, connection.output.data() + connection.sent,
                         connection.output.size() - connection.sent, MSG_NOSIGNAL);
    if (put < 0) {
        if (errno != EAGAIN && errno != EINTR) drop(connection);
        return;
    }
    connection.sent += size_t(put);
    if (put > 0) connection.lastMoved = GatewayClock::now();
    if (connection.sent < connection.output.size()) return;
    connection.output.clear();
    connection.sent = 0;
    // Calls already received raise no further POLLIN, so they must be taken up here or they would
    // sit in the buffer.
    takeInput(connection);
}

// A delivery may let its client's next call in, and that call (an abort, an unlock)
// may make more replies due: rounds until none comes.
void Vxi11Ports::deliverDue() {
    for (bool moved = true; moved;) {
        std::vector<Vxi11Delivery> due = gateway_.due(GatewayClock::now());
        for (Vxi11Delivery& delivery : due)
            for (auto& connection : connections_)
                if (connection->id == delivery.connection && connection->fd >= 0) {
                    connection->output += delivery.record;
                    // Idle from the end of its wait, not from its call.
                    connection->lastMoved = GatewayClock::now();
                }
        moved = !due.empty();
        for (auto& connection : connections_) {
            if (connection->fd < 0 || !connection->output.empty() || gateway_.waiting(connection->id) ||
                connection->taken == connection->input.size())
                continue;
            takeInput(*connection);
            moved = true;
        }
    }
}

// The record under way began with the first byte the reader holds of it; bytes that
// wait untaken behind a call are the server's delay, not the client's.
void Vxi11Ports::noteRecordBegun(Connection& connection) {
    if (connection.fd < 0 || !connection.reader.midRecord()) {
        connection.recordBegun.reset();
        connection.recordBytes = 0;
    } else if (!connection.recordBegun) {
        // This is the time a byte last moved, so a record first reached after a reply was sent
        // counts from that send.
        connection.recordBegun = connection.lastMoved;
        connection.recordBytes = 0;
    }
}

// A connection waiting on a call of its own is not idle, whatever the time: its client
// waits for the reply.
std::optional<GatewayClock::time_point> Vxi11Ports::idleDeadline(const Connection& connection) const {
    // An idle limit of 0 turns the check off. A client that does not read its reply is not exempt,
    // as a send that moves nothing leaves lastMoved as it was.
    if (timeouts_.idleMs == 0 || connection.fd < 0 || gateway_.waiting(connection.id)) return std::nullopt;
    return connection.lastMoved + std::chrono::milliseconds(timeouts_.idleMs);
}

void Vxi11Ports::closeStalled() {
    const GatewayClock::time_point now = GatewayClock::now();
    for (auto& connection : connections_) {
        if (connection->fd < 0) continue;
        if (auto idle = idleDeadline(*connection); idle && now >= *idle) {
            gpib::addTrace(board_, "vxi11: a client idle for " + timeoutText(timeouts_.idleMs) + " closed");
            drop(*connection);
        } else if (auto due = messageDeadline(timeouts_, connection->recordBegun, connection->recordBytes);
                   due && now >= *due) {
            gpib::addTrace(board_, "vxi11: a client whose record did not arrive whole in its time (" +
                                       std::to_string(connection->recordBytes) + " bytes) closed");
            drop(*connection);
        }
    }
}

void Vxi11Ports::answerPortmapper(std::string_view record, std::string& out) const {
    replyTo(
        record, gpib::portmap::program, gpib::portmap::version,
        [&](const gpib::rpc::Call& call, std::string& results) -> std::optional<gpib::rpc::AcceptStatus> {
            if (call.procedure == portmapNull) return gpib::rpc::AcceptStatus::success;
            if (call.procedure != gpib::portmap::getPortProcedure) return gpib::rpc::AcceptStatus::procedureUnavailable;
            gpib::portmap::Mapping mapping;
            if (!gpib::vxi11::decode(call.arguments, mapping)) return gpib::rpc::AcceptStatus::garbageArguments;
            bool core = mapping.program == gpib::vxi11::coreProgram && mapping.version == gpib::vxi11::programVersion &&
                        mapping.protocol == gpib::portmap::tcp;
            // Port 0 is the portmapper protocol's answer for a program that is not registered. The
            // abort program gets it too, as clients learn that port from create_link.
            gpib::vxi11::append(results, gpib::portmap::Port{core ? portOf(core_.address) : 0u});
            return gpib::rpc::AcceptStatus::success;
        },
        out);
}

}  // namespace serve
