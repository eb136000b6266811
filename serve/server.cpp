#include "serve/server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "gpib/trace.h"
#include "serve/listener.h"

namespace serve {

namespace {

constexpr size_t receiveChunk = size_t(64) << 10;

using Clock = std::chrono::steady_clock;

struct Port {
    Interface* interface = nullptr;
    Listener listener;
    int client = -1;
    std::string input;  // received, not yet taken
    size_t taken = 0;
    std::string output;  // for the client, not yet sent
    size_t sent = 0;
    bool clientDone = false;  // the client sends no more
    Clock::time_point lastMoved;  // when a byte last came from or went to the client
    std::optional<Clock::time_point> messageBegun;  // while the interface holds part of a message
    size_t messageBytes = 0;                          // received since then
    // After an accept that failed for want of a resource (EMFILE): the listener is left
    // alone until then, the wait doubling up to a second, and the failure told once.
    std::optional<Clock::time_point> acceptPausedUntil;
    int acceptFailures = 0;
};

constexpr int firstAcceptPauseMs = 10;
constexpr int longestAcceptPauseMs = 1000;

class Server {
public:
    explicit Server(const ServerSettings& settings) : settings_(settings) {}
    ~Server() { closeAll(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // "" once it listens, else why not.
    std::string listen(const Service& service) {
        Port port;
        port.interface = &service.interface;
        if (std::string error = listenAt(service.listen, port.listener); !error.empty()) return error;
        ports_.push_back(std::move(port));
        return "";
    }

    void printPorts() const {
        const auto say = [this](const std::string& name, const std::string& address) {
            if (settings_.listening) settings_.listening(name, address);
            else std::printf("%s %s\n", name.c_str(), address.c_str());
        };
        for (const Port& port : ports_) say(port.interface->name(), port.listener.address);
        for (const OwnSockets* sockets : settings_.ownSockets)
            for (const std::string& line : sockets->portLines()) {
                const size_t blank = line.find(' ');
                say(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
            }
        std::fflush(stdout);
    }

    // Until a stop signal; "" then, or what failed.
    std::string run(int stopFd) {
        while (true) {
            std::vector<pollfd> polled{{stopFd, POLLIN, 0}};
            for (const Port& port : ports_) polled.push_back(watched(port));
            std::vector<size_t> firstOwn;
            for (const OwnSockets* sockets : settings_.ownSockets) {
                firstOwn.push_back(polled.size());
                sockets->watch(polled);
            }
            firstOwn.push_back(polled.size());
            if (poll(polled.data(), nfds_t(polled.size()), pollTimeoutMs()) < 0) {
                if (errno == EINTR) continue;
                return std::string("poll: ") + std::strerror(errno);
            }
            if (polled[0].revents) {
                signalfd_siginfo stop;
                if (read(stopFd, &stop, sizeof stop) < 0) return std::string("stop signal: ") + std::strerror(errno);
                return "";
            }
            for (size_t i = 0; i < ports_.size(); ++i) serveEvent(ports_[i], polled[i + 1].revents);
            for (size_t i = 0; i < settings_.ownSockets.size(); ++i) {
                settings_.ownSockets[i]->serve(polled.data() + firstOwn[i], firstOwn[i + 1] - firstOwn[i]);
                if (settings_.afterInput) settings_.afterInput();
            }
            if (settings_.doDue) settings_.doDue();
            resumeAccepting();
            closeIdleClients();
            // The trace has gone to its stream; a server that runs for days must not keep it.
            gpib::clearTrace();
        }
    }

    // The connected clients leave as if they had gone themselves.
    void closeAll() {
        for (Port& port : ports_) {
            if (port.client >= 0) dropClient(port);
            close(port.listener.fd);
        }
        ports_.clear();
        for (OwnSockets* sockets : settings_.ownSockets) sockets->closeAll();
    }

private:
    void dropClient(Port& port) {
        close(port.client);
        port.client = -1;
        port.interface->clientLeft();
        std::string().swap(port.input);
        std::string().swap(port.output);
        port.taken = port.sent = 0;
        port.clientDone = false;
        port.messageBegun.reset();
    }

    // A client that has sent its last still gets the replies to it before it is let go.
    void takeInput(Port& port) {
        while (port.output.empty() && port.taken < port.input.size()) {
            port.taken += port.interface->input(reinterpret_cast<const BYTE*>(port.input.data()) + port.taken,
                                                port.input.size() - port.taken, port.output);
            if (settings_.afterInput) settings_.afterInput();
        }
        if (port.taken == port.input.size()) {
            port.input.clear();
            port.taken = 0;
        }
        if (port.clientDone && port.input.empty() && port.output.empty()) dropClient(port);
    }

    // Only called with all input taken, so the buffer holds one receive at the most.
    void receive(Port& port) {
        port.input.resize(receiveChunk);
        ssize_t got = recv(port.client, port.input.data(), receiveChunk, 0);
        acknowledgeAtOnce(port.client);
        port.input.resize(got > 0 ? size_t(got) : 0);
        if (got > 0) port.lastMoved = Clock::now();
        if (got == 0) port.clientDone = true;
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            dropClient(port);
            return;
        }
        const Clock::time_point came = port.lastMoved;
        takeInput(port);
        if (port.client < 0) return;
        // The message under way began with the first byte the interface holds of it.
        if (!port.interface->midMessage()) {
            port.messageBegun.reset();
        } else if (!port.messageBegun) {
            port.messageBegun = came;
            port.messageBytes = size_t(std::max<ssize_t>(got, 0));
        } else {
            port.messageBytes += size_t(std::max<ssize_t>(got, 0));
        }
    }

    // When the message under way must have arrived whole.
    std::optional<Clock::time_point> messageDeadline(const Port& port) const {
        return serve::messageDeadline(settings_.timeouts, port.messageBegun, port.messageBytes);
    }

    void sendOutput(Port& port) {
        ssize_t put = send(port.client, port.output.data() + port.sent, port.output.size() - port.sent, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno != EAGAIN && errno != EINTR) dropClient(port);
            return;
        }
        port.sent += size_t(put);
        if (put > 0) port.lastMoved = Clock::now();
        if (port.sent < port.output.size()) return;
        std::string().swap(port.output);
        port.sent = 0;
        takeInput(port);
    }

    static pollfd watched(const Port& port) {
        if (port.client < 0) return {port.acceptPausedUntil ? -1 : port.listener.fd, POLLIN, 0};
        return {port.client, short(port.output.empty() ? POLLIN : POLLOUT), 0};
    }

    void serveEvent(Port& port, short events) {
        if (!events) return;
        if (port.client >= 0) {
            if (!port.output.empty()) sendOutput(port);
            else receive(port);
            return;
        }
        port.client = acceptClient(port.listener.fd);
        port.lastMoved = Clock::now();
        if (port.client >= 0) {
            if (port.acceptFailures > 0)
                gpib::addTrace(settings_.board, std::string(port.interface->name()) + " port: accepting again after " +
                                                    std::to_string(port.acceptFailures) + " failed accepts");
            port.acceptFailures = 0;
        } else if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
            if (port.acceptFailures++ == 0)
                gpib::addTrace(settings_.board, std::string(port.interface->name()) + " port: cannot accept a client: " +
                                                    std::strerror(errno) + "; trying again, less and less often");
            const int pause = std::min(longestAcceptPauseMs, firstAcceptPauseMs << std::min(port.acceptFailures - 1, 7));
            port.acceptPausedUntil = port.lastMoved + std::chrono::milliseconds(pause);
        }
    }

    void resumeAccepting() {
        for (Port& port : ports_)
            if (port.acceptPausedUntil && Clock::now() >= *port.acceptPausedUntil) port.acceptPausedUntil.reset();
    }

    Clock::duration idleTimeout() const { return std::chrono::milliseconds(settings_.timeouts.idleMs); }

    void closeIdleClients() {
        const Clock::time_point now = Clock::now();
        for (Port& port : ports_) {
            if (port.client < 0) continue;
            if (settings_.timeouts.idleMs != 0 && now - port.lastMoved >= idleTimeout()) {
                gpib::addTrace(settings_.board, std::string(port.interface->name()) + " port: a client idle for " +
                                                    timeoutText(settings_.timeouts.idleMs) + " closed");
                dropClient(port);
            } else if (auto deadline = messageDeadline(port); deadline && now >= *deadline) {
                gpib::addTrace(settings_.board, std::string(port.interface->name()) + " port: a client whose message " +
                                                    "did not arrive whole in its time (" +
                                                    std::to_string(port.messageBytes) + " bytes) closed");
                dropClient(port);
            }
        }
    }

    // Until the first connected client's idle timeout or what an interface with sockets
    // of its own waits for; -1 for no end.
    int pollTimeoutMs() const {
        int soonest = settings_.dueInMs ? settings_.dueInMs() : -1;
        for (const OwnSockets* sockets : settings_.ownSockets)
            if (int ms = sockets->timeoutMs(); ms >= 0 && (soonest < 0 || ms < soonest)) soonest = ms;
        const auto until = [&soonest](Clock::time_point when) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
            int ms = int(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 86400000));
            if (soonest < 0 || ms < soonest) soonest = ms;
        };
        for (const Port& port : ports_) {
            if (port.acceptPausedUntil) until(*port.acceptPausedUntil);
            if (port.client < 0) continue;
            if (settings_.timeouts.idleMs != 0) until(port.lastMoved + idleTimeout());
            if (auto deadline = messageDeadline(port)) until(*deadline);
        }
        return soonest;
    }


    const ServerSettings settings_;
    std::vector<Port> ports_;
};

}  // namespace

std::string serve(const std::vector<Service>& services, const ServerSettings& settings) {
    Server server(settings);
    for (const Service& service : services)
        if (std::string error = server.listen(service); !error.empty()) return error;
    // The signals wait for the loop to read them, so that a stop lets the caller save.
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    int stopFd = signalfd(-1, &stops, SFD_CLOEXEC);
    std::string error = stopFd < 0 ? std::string("signalfd: ") + std::strerror(errno) : "";
    if (error.empty()) {
        server.printPorts();
        error = server.run(stopFd);
        close(stopFd);
    }
    server.closeAll();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

}  // namespace serve
