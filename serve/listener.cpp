#include "serve/listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace serve {

namespace {

// Clients beyond the one served wait in the listen queue until it leaves; the
// system's largest queue, so that a burst of connects waits there rather than
// having its connects dropped and sent again a second later.
constexpr int waitingClients = SOMAXCONN;

std::string boundAddress(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST], port[NI_MAXSERV];
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    bool six = address.ss_family == AF_INET6;
    return (six ? "[" : "") + std::string(host) + (six ? "]:" : ":") + port;
}

// The socket listening at the first of `found` that takes it; -1 with errno set.
int listenOnFirst(const addrinfo* found) {
    for (const addrinfo* at = found; at; at = at->ai_next) {
        int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, at->ai_addr, at->ai_addrlen) == 0 && listen(fd, waitingClients) == 0) return fd;
        int error = errno;
        close(fd);
        errno = error;
    }
    return -1;
}

// The host and port of ADDR:PORT (brackets taken off an IPv6 address); false when it does not read.
bool splitListenAddress(const std::string& where, std::string& host, std::string& port) {
    size_t colon = where.rfind(':');
    host = colon == std::string::npos ? "" : where.substr(0, colon);
    port = colon == std::string::npos ? "" : where.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    int number = -1;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    return !host.empty() && error == std::errc() && end == port.data() + port.size() && number >= 0 && number <= 65535;
}

}  // namespace

std::string checkListenAddress(const std::string& where) {
    std::string host, port;
    return splitListenAddress(where, host, port) ? "" : "'" + where + "' is not ADDR:PORT with a port 0 to 65535";
}

std::string listenAt(const std::string& where, Listener& listener) {
    std::string host, port;
    if (!splitListenAddress(where, host, port)) return checkListenAddress(where);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int failure = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failure != 0)
        return "cannot listen at " + where + ": " + gai_strerror(failure);
    errno = EADDRNOTAVAIL;
    listener.fd = listenOnFirst(found);
    int failure = errno;
    freeaddrinfo(found);
    if (listener.fd < 0) return "cannot listen at " + where + ": " + std::strerror(failure);
    listener.address = boundAddress(listener.fd);
    return "";
}

int acceptClient(int listenerFd) {
    int fd = accept4(listenerFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return -1;  // errno says why
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    acknowledgeAtOnce(fd);
    return fd;
}

void acknowledgeAtOnce(int clientFd) {
    int on = 1;
    setsockopt(clientFd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace serve
