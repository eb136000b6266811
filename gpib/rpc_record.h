// ONC RPC over TCP frames each message as a record of fragments (RFC 5531, record
// marking): a 4-byte header, bit 31 set on the record's last fragment, bits 0..30 the
// fragment's length. A peer's header can claim up to 2 GiB, so the reader holds a
// record only up to a limit of its own, and keeps only bytes that have come: a claim
// beyond the limit breaks the stream at once, before anything is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gpib::rpc {

constexpr uint32_t lastFragment = 0x80000000u;
constexpr size_t recordHeaderBytes = 4;

class RecordReader {
public:
    explicit RecordReader(size_t largestRecord) : largest_(largestRecord) {}

    // Takes bytes up to the end of the next record, no further; returns the count taken.
    // Takes nothing while a record waits to be taken, or once the stream is broken.
    size_t take(std::string_view bytes);
    bool hasRecord() const { return complete_; }
    // The whole record, leaving the reader ready for the next one.
    std::string takeRecord();
    // The same into `record`, whose memory the reader keeps for the next one.
    void takeRecord(std::string& record);
    // A fragment claimed more than the record may hold; the stream cannot be followed
    // any further. What it claimed stays in `problem`.
    bool broken() const { return !problem_.empty(); }
    const std::string& problem() const { return problem_; }
    // Part of a record has come (a header or some of its bytes).
    bool midRecord() const { return headerHave_ > 0 || !record_.empty() || fragmentLeft_ > 0; }

private:
    size_t largest_;
    std::string record_;
    char header_[recordHeaderBytes] = {};
    size_t headerHave_ = 0;
    size_t fragmentLeft_ = 0;
    bool lastOfRecord_ = false;
    bool complete_ = false;
    std::string problem_;
};

// `record` as one fragment with its header, appended to `out`.
void appendRecord(std::string& out, std::string_view record);
// The header of one fragment in the 4 bytes at `at`, for the bytes of `out` after them:
// a reply written in place behind room left for its header.
void markRecord(std::string& out, size_t at);

}  // namespace gpib::rpc
