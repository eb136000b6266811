/*
 * Opens a TCP connection or a serial line as a non-blocking descriptor and moves bytes over it
 * within a time limit. A device text is parsed into a StreamDevice, connectStream opens that, and
 * the ByteStream it returns owns the descriptor until it is closed or moved from. Connecting,
 * sending and receiving wait in the same poll loop against a fixed deadline, so repeated waits
 * within one call share one limit. A pending interrupt ends such a wait early and looks like a
 * timeout to the caller.
 */
#include "gpib/byte_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include "win16/interrupt.h"

namespace gpib {

namespace {

using Clock = std::chrono::steady_clock;

struct Speed {
    DWORD baud;
    speed_t code;
};

constexpr Speed speeds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {921600, B921600},
};

// What is left of a wait, for poll().
int remainingMs(Clock::time_point deadline) {
    // Rounded up, so that 0.3 ms left still waits 1 ms instead of ending early. A deadline already
    // past gives 0, which makes poll look once without waiting.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

Clock::time_point deadlineAfter(DWORD timeoutMs) { return Clock::now() + std::chrono::milliseconds(timeoutMs); }

// A poll that a signal interrupts goes on waiting for what is left. It waits in
// slices, so that a pending interrupt ends it within one as if its time had run out.
int waitFor(int fd, short events, Clock::time_point deadline, short& revents) {
    constexpr int slice = 20;
    for (;;) {
        pollfd entry{fd, events, 0};
        const int left = remainingMs(deadline);
        int ready = ::poll(&entry, 1, std::min(left, slice));
        // An interrupt wins even over a descriptor that is ready, and leaves the caller's revents
        // unchanged.
        if (win16::interruptPending()) return 0;
        // With 50 ms left, two empty slices of 20 go round again; the third poll waits the last 10
        // and its 0 is the real timeout.
        if ((ready < 0 && errno == EINTR) || (ready == 0 && left > slice)) continue;
        revents = entry.revents;
        return ready;
    }
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

int connectTcp(const StreamDevice& device, DWORD timeoutMs, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string port = std::to_string(device.port);
    if (int failure = ::getaddrinfo(device.host.c_str(), port.c_str(), &hints, &found); failure != 0) {
        error = "cannot resolve " + device.host + ": " + ::gai_strerror(failure);
        return -1;
    }
    // The limit starts after the name lookup and covers all addresses together, not each one.
    Clock::time_point deadline = deadlineAfter(timeoutMs);
    // Stands if the list is empty; each failed address overwrites it. A success does not clear it,
    // so the descriptor tells the outcome, not the text.
    error = "no address for " + device.host;
    int fd = -1;
    for (addrinfo* address = found; address && fd < 0; address = address->ai_next) {
        fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            error = systemError("socket");
            continue;
        }
        int result = ::connect(fd, address->ai_addr, address->ai_addrlen);
        if (result < 0 && errno == EINPROGRESS) {
            short revents = 0;
            int ready = waitFor(fd, POLLOUT, deadline, revents);
            int failure = 0;
            socklen_t length = sizeof failure;
            // A socket that becomes writable has only finished connecting; SO_ERROR says whether
            // it succeeded. A wait that ran out has no such result and is given ETIMEDOUT.
            if (ready == 0) {
                failure = ETIMEDOUT;
            } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) < 0) {
                failure = errno;
            }
            // systemError reads errno, so the result of the wait goes there to share the error
            // path of an immediate failure.
            errno = failure;
            result = failure == 0 ? 0 : -1;
        }
        if (result < 0) {
            error = systemError("cannot connect to " + device.host + ":" + port);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) return -1;
    // The adapter gets many short lines; each must go at once.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

int openSerial(const std::string& path, DWORD baud, std::string& error) {
    // O_NONBLOCK keeps the open from waiting for a carrier and later reads and writes from
    // blocking; O_NOCTTY keeps the line from becoming the process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemError("cannot open " + path);
        return -1;
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) < 0) {
        error = systemError(path + " is not a serial line");
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&settings);
    // CSIZE is a mask over the character size bits, so it must be cleared before CS8 is set. The
    // result is 8 data bits, no parity, one stop bit and no hardware flow control.
    settings.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CRTSCTS | CSIZE);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    // A speed that is not in the table leaves the line at the speed it had; serialSpeedKnown tells
    // beforehand.
    for (const Speed& speed : speeds)
        if (speed.baud == baud) {
            ::cfsetispeed(&settings, speed.code);
            ::cfsetospeed(&settings, speed.code);
        }
    if (::tcsetattr(fd, TCSANOW, &settings) < 0) {
        error = systemError("cannot set up " + path);
        ::close(fd);
        return -1;
    }
    // Whatever the line held before we came is no answer to us.
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

}  // namespace

std::string parseStreamDevice(const std::string& text, WORD defaultPort, StreamDevice& device) {
    device = StreamDevice{};
    if (text.starts_with("/")) {
        device.path = text;
        return "";
    }
    if (!text.starts_with("tcp:")) return "device=" + text + " is neither tcp:HOST[:PORT] nor a /dev path";
    device.tcp = true;
    std::string_view rest = std::string_view(text).substr(4);
    if (rest.starts_with("[")) {
        // "tcp:[::1]:1234" gives host "::1" and leaves ":1234" for the port.
        size_t close = rest.find(']');
        if (close == std::string_view::npos) return "device=" + text + " has no ']'";
        device.host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(":")) return "device=" + text + " is not tcp:[HOST]:PORT";
    } else {
        // Without brackets the first colon ends the host, so a numeric IPv6 address needs them.
        device.host = rest.substr(0, rest.find(':'));
        rest = rest.substr(device.host.size());
    }
    if (device.host.empty()) return "device=" + text + " has no host";
    device.port = defaultPort;
    if (rest.empty()) return "";
    std::string_view portText = rest.substr(1);
    unsigned port = 0;
    // Read into an unsigned, so that 70000 is refused as out of range rather than wrapped into a
    // WORD. "tcp:host:" fails here too, as its port text is empty.
    auto [end, failure] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (failure != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
        return "device=" + text + " has no port 1..65535";
    device.port = WORD(port);
    return "";
}

bool serialSpeedKnown(DWORD baud) {
    for (const Speed& speed : speeds)
        if (speed.baud == baud) return true;
    return false;
}

ByteStream::~ByteStream() { close(); }

ByteStream& ByteStream::operator=(ByteStream&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        socket_ = other.socket_;
        // Only one stream may own the descriptor; otherwise the other's destructor would close it
        // as well.
        other.fd_ = -1;
    }
    return *this;
}

void ByteStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

StreamStatus ByteStream::send(const BYTE* bytes, size_t count, DWORD timeoutMs) {
    if (fd_ < 0) return StreamStatus::closed;
    short revents = 0;
    // A peer that has hung up would take the first bytes and lose them.
    if (waitFor(fd_, POLLRDHUP, Clock::now(), revents) > 0 && (revents & (POLLRDHUP | POLLHUP | POLLERR)))
        return StreamStatus::closed;
    Clock::time_point deadline = deadlineAfter(timeoutMs);
    size_t sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that could
        // end the process.
        ssize_t done = socket_ ? ::send(fd_, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT)
                               : ::write(fd_, bytes + sent, count - sent);
        if (done > 0) {
            sent += size_t(done);
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return StreamStatus::closed;
        int ready = waitFor(fd_, POLLOUT, deadline, revents);
        // Some of the bytes may already have gone out by now; the status does not say how many.
        if (ready == 0) return StreamStatus::timeout;
        if (ready < 0 || (revents & (POLLHUP | POLLERR))) return StreamStatus::closed;
    }
    return StreamStatus::done;
}

StreamStatus ByteStream::receive(std::vector<BYTE>& bytes, size_t most, DWORD timeoutMs) {
    size_t start = bytes.size();
    // Grown by `most`, then cut to what came: with 10 bytes held, most 100 and 7 received, the
    // size goes to 110 and back to 17. Earlier bytes stay, also on failure.
    bytes.resize(start + most);
    size_t got = 0;
    StreamStatus status = receiveInto(bytes.data() + start, most, got, timeoutMs);
    bytes.resize(start + got);
    return status;
}

// Returns after the first successful read, so `got` may be less than `most`. `most` must be above
// 0, since a read of no bytes would count as closed.
StreamStatus ByteStream::receiveInto(BYTE* buffer, size_t most, size_t& got, DWORD timeoutMs) {
    got = 0;
    if (fd_ < 0) return StreamStatus::closed;
    short revents = 0;
    int ready = waitFor(fd_, POLLIN, deadlineAfter(timeoutMs), revents);
    if (ready == 0) return StreamStatus::timeout;
    if (ready < 0) return StreamStatus::closed;
    ssize_t read;
    do {
        read = ::read(fd_, buffer, most);
    } while (read < 0 && errno == EINTR);
    if (read > 0) {
        got = size_t(read);
        return StreamStatus::done;
    }
    // A hung-up serial line wakes poll with nothing to read, like a closed socket.
    if (read == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return StreamStatus::closed;
    // Poll woke but the bytes were not there; this ends as a timeout even if time is left.
    return StreamStatus::timeout;
}

ByteStream connectStream(const StreamDevice& device, DWORD baud, DWORD timeoutMs, std::string& error) {
    // The baud rate matters only to a serial line, and the time limit only to TCP.
    int fd = device.tcp ? connectTcp(device, timeoutMs, error) : openSerial(device.path, baud, error);
    return fd < 0 ? ByteStream() : ByteStream(fd, device.tcp);
}

}  // namespace gpib
