/*
 * Cuts an incoming byte stream into RPC records and frames outgoing ones. The reader can be fed
 * pieces of any size: it gathers a header, then that fragment's body, and repeats until a last
 * fragment ends. It then stops until takeRecord frees it, so bytes it did not take are the
 * caller's to offer again.
 */
#include "gpib/rpc_record.h"

#include <algorithm>

namespace gpib::rpc {

size_t RecordReader::take(std::string_view bytes) {
    size_t taken = 0;
    while (!complete_ && !broken() && taken < bytes.size()) {
        if (fragmentLeft_ == 0) {
            header_[headerHave_++] = bytes[taken++];
            if (headerHave_ < recordHeaderBytes) continue;
            auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(header_[i])); };
            uint32_t word = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
            headerHave_ = 0;
            lastOfRecord_ = word & lastFragment;
            fragmentLeft_ = word & ~lastFragment;
            // The subtraction cannot wrap, since record_ never outgrows largest_. With a limit of
            // 100 and 60 bytes held, a fragment of 40 passes and one of 41 breaks the stream.
            if (fragmentLeft_ > largest_ - record_.size()) {
                problem_ = "a fragment of " + std::to_string(fragmentLeft_) + " bytes after " +
                           std::to_string(record_.size()) + ", beyond the " + std::to_string(largest_) +
                           " bytes a record may hold";
                return taken;
            }
            // An empty last fragment brings no body bytes to finish the record, so it is finished
            // here.
            complete_ = lastOfRecord_ && fragmentLeft_ == 0;
            continue;
        }
        size_t piece = std::min(fragmentLeft_, bytes.size() - taken);
        record_.append(bytes.substr(taken, piece));
        taken += piece;
        fragmentLeft_ -= piece;
        complete_ = fragmentLeft_ == 0 && lastOfRecord_;
    }
    return taken;
}

std::string RecordReader::takeRecord() {
    std::string record;
    takeRecord(record);
    return record;
}

void RecordReader::takeRecord(std::string& record) {
    record.swap(record_);
    record_.clear();
    complete_ = false;
    lastOfRecord_ = false;
}

void appendRecord(std::string& out, std::string_view record) {
    size_t at = out.size();
    out.append(recordHeaderBytes, '\0');
    out.append(record);
    markRecord(out, at);
}

void markRecord(std::string& out, size_t at) {
    // The length leaves out the header itself: with `at` 0 and 9 bytes in `out`, the header
    // becomes 80 00 00 05.
    uint32_t word = lastFragment | uint32_t(out.size() - at - recordHeaderBytes);
    for (size_t i = 0; i < recordHeaderBytes; ++i) out[at + i] = char(word >> (24 - 8 * i));
}

}  // namespace gpib::rpc
