// A client of ONC RPC services over one TCP connection: a call goes out as one record
// and waits, bounded, for the reply with its transaction id. Replies to earlier calls
// that ran out (they may still come) are skipped. A reply larger than the client's
// limit, or a connection that closes, gives the connection up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gpib/byte_stream.h"
#include "gpib/rpc_message.h"
#include "gpib/rpc_record.h"

namespace gpib::rpc {

enum class CallStatus {
    done,     // accepted and successful: `results` hold the procedure's results
    timeout,  // no reply within the wait; the connection stays
    failed,   // refused by the server, a reply that does not read, or no connection: `problem` says
};

class Client {
public:
    explicit Client(size_t largestReply);

    // "" or why not.
    std::string connect(const StreamDevice& device, DWORD timeoutMs);
    bool connected() const { return stream_.isOpen(); }
    void close() { stream_.close(); }

    // `results` is a view into the client's last reply, good until the next call.
    CallStatus call(uint32_t program, uint32_t version, uint32_t procedure, std::string_view arguments,
                    DWORD timeoutMs, std::string_view& results, std::string& problem);

private:
    CallStatus giveUp(std::string why, std::string& problem);

    size_t largestReply_;
    ByteStream stream_;
    uint32_t nextXid_ = 1;
    // A reply's record, and the reader of the next; each keeps its memory, so that a
    // curve meets no fresh pages.
    RecordReader reader_;
    std::string reply_;
    // Received and not yet taken: what follows a reply stays for the next call.
    std::vector<BYTE> buffer_;
    size_t at_ = 0, have_ = 0;
};

// The port the portmapper at `device` gives for a program over TCP; 0 with `problem`
// set when it gives none or cannot be asked.
uint16_t portOf(const StreamDevice& portmapper, uint32_t program, uint32_t version, DWORD timeoutMs,
                std::string& problem);

}  // namespace gpib::rpc
