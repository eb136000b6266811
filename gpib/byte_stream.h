// A byte stream to an adapter: a TCP connection or a serial line (raw, 8N1). Every
// wait is bounded, and a peer that has gone shows as `closed`, never as a signal
// that kills the process.
#pragma once

#include <string>
#include <vector>

#include "win16/types.h"

namespace gpib {

// "tcp:HOST[:PORT]" (an IPv6 host in brackets) or the path of a serial device.
struct StreamDevice {
    bool tcp = false;
    std::string host;
    WORD port = 0;
    std::string path;
};

// "" or what is wrong with the text; `defaultPort` serves "tcp:HOST".
std::string parseStreamDevice(const std::string& text, WORD defaultPort, StreamDevice& device);
bool serialSpeedKnown(DWORD baud);

enum class StreamStatus { done, timeout, closed };

class ByteStream {
public:
    ByteStream() = default;
    ~ByteStream();
    ByteStream& operator=(ByteStream&& other) noexcept;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void close();
    // Every byte within `timeoutMs`; a peer that has hung up is `closed` before a byte
    // goes out.
    StreamStatus send(const BYTE* bytes, size_t count, DWORD timeoutMs);
    // Waits up to `timeoutMs` (0: not at all) for bytes, then appends to `bytes` what
    // has come, `most` at the most.
    StreamStatus receive(std::vector<BYTE>& bytes, size_t most, DWORD timeoutMs);
    // The same into the caller's `buffer`, which is not cleared first: `got` says how
    // many bytes came.
    StreamStatus receiveInto(BYTE* buffer, size_t most, size_t& got, DWORD timeoutMs);

private:
    friend ByteStream connectStream(const StreamDevice&, DWORD, DWORD, std::string&);
    ByteStream(int fd, bool socket) : fd_(fd), socket_(socket) {}

    int fd_ = -1;
    bool socket_ = false;
};

// A stream that is not open, with `error` set, when the device cannot be reached
// within `timeoutMs`; `baud` counts for a serial line only.
ByteStream connectStream(const StreamDevice& device, DWORD baud, DWORD timeoutMs, std::string& error);

}  // namespace gpib
