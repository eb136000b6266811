/*
 * Sends one RPC call at a time over a TCP stream and waits for the reply whose transaction id
 * matches. connect() has to succeed before call() can do anything. Received bytes, a half-read
 * record and the id counter stay in the client between calls, so a late reply is taken in and
 * dropped by a later call. portOf() uses a short-lived client of its own to ask a portmapper for a
 * port.
 */
#include "gpib/rpc_client.h"

#include <chrono>

#include "gpib/rpc_record.h"
#include "gpib/vxi11_messages.h"

namespace gpib::rpc {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t receiveChunk = size_t(256) << 10;
// A portmapper's answer is a few words.
constexpr size_t largestPortmapperReply = 4096;

// Rounds up, so 0.3 ms left gives 1, and 0 means the deadline has been reached.
DWORD msLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? DWORD(left) : 0;
}

}  // namespace

Client::Client(size_t largestReply) : largestReply_(largestReply), reader_(largestReply), buffer_(receiveChunk) {}

std::string Client::connect(const StreamDevice& device, DWORD timeoutMs) {
    // Leftover bytes and a half-read record belong to the old stream; if kept, they would be
    // joined to the first reply on the new one.
    at_ = have_ = 0;
    reader_ = RecordReader(largestReply_);
    std::string error;
    stream_ = connectStream(device, 0, timeoutMs, error);
    return stream_.isOpen() ? "" : error;
}

CallStatus Client::giveUp(std::string why, std::string& problem) {
    stream_.close();
    problem = std::move(why);
    return CallStatus::failed;
}

CallStatus Client::call(uint32_t program, uint32_t version, uint32_t procedure, std::string_view arguments,
                        DWORD timeoutMs, std::string_view& results, std::string& problem) {
    results = {};
    if (!stream_.isOpen()) {
        problem = "not connected";
        return CallStatus::failed;
    }
    Call header{nextXid_++, program, version, procedure, {}};
    std::string out;
    appendRecord(out, callMessage(header, arguments));
    // Taken before the send, so sending and receiving share one budget: a send of 300 ms out of
    // 1000 leaves 700 for the reply.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    StreamStatus sent = stream_.send(reinterpret_cast<const BYTE*>(out.data()), out.size(), timeoutMs);
    if (sent == StreamStatus::closed) return giveUp("connection closed", problem);
    // A call cut short leaves the server mid-record: the connection is of no more use.
    if (sent == StreamStatus::timeout) return giveUp("the call could not be sent within the wait", problem);

    RecordReader& reader = reader_;
    for (;;) {
        // Uses up buffered bytes before receiving more, and stops at a complete record, which has
        // to be taken out first.
        while (at_ < have_ && !reader.hasRecord() && !reader.broken())
            at_ += reader.take(std::string_view(reinterpret_cast<const char*>(buffer_.data()) + at_, have_ - at_));
        if (reader.broken()) return giveUp("a reply with " + reader.problem(), problem);
        if (reader.hasRecord()) {
            reader.takeRecord(reply_);
            Reply reply;
            if (!readReply(reply_, header.xid, reply)) continue;  // a late reply to an earlier call
            if (!reply.accepted) return giveUp("the call was denied", problem);
            // Unlike a denial, an error status leaves the connection open for further calls.
            if (reply.status != AcceptStatus::success) {
                problem = std::string("the server answered ") + acceptStatusName(reply.status);
                return CallStatus::failed;
            }
            results = reply.results;
            return CallStatus::done;
        }
        // With no record and no broken reader, the loop above has taken every byte, so this reset
        // loses nothing.
        at_ = have_ = 0;
        DWORD wait = msLeft(deadline);
        StreamStatus got = wait ? stream_.receiveInto(buffer_.data(), buffer_.size(), have_, wait) : StreamStatus::timeout;
        if (got == StreamStatus::closed) return giveUp("connection closed", problem);
        // reader_ keeps any part of a record already taken, so the next call carries on in
        // mid-record.
        if (got == StreamStatus::timeout) {
            problem = "no reply within " + std::to_string(timeoutMs) + " ms";
            return CallStatus::timeout;
        }
    }
}

uint16_t portOf(const StreamDevice& portmapper, uint32_t program, uint32_t version, DWORD timeoutMs,
                std::string& problem) {
    Client client(largestPortmapperReply);
    if (std::string error = client.connect(portmapper, timeoutMs); !error.empty()) {
        problem = "portmapper: " + error;
        return 0;
    }
    std::string_view results;
    std::string arguments = vxi11::encode(portmap::Mapping{program, version, portmap::tcp, 0});
    CallStatus status =
        client.call(portmap::program, portmap::version, portmap::getPortProcedure, arguments, timeoutMs, results, problem);
    portmap::Port port;
    // The upper bound protects the narrowing cast below: 65537 would otherwise come out as port 1.
    if (status == CallStatus::done && !vxi11::decode(results, port)) problem = "a GETPORT answer that does not read";
    else if (status == CallStatus::done && (port.port == 0 || port.port > 65535))
        problem = port.port ? "a port beyond 65535" : "the program is not registered";
    else if (status == CallStatus::done)
        return uint16_t(port.port);
    problem = "portmapper: " + problem;
    return 0;
}

}  // namespace gpib::rpc
