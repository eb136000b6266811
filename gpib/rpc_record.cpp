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
            if (fragmentLeft_ > largest_ - record_.size()) {
                problem_ = "a fragment of " + std::to_string(fragmentLeft_) + " bytes after " +
                           std::to_string(record_.size()) + ", beyond the " + std::to_string(largest_) +
                           " bytes a record may hold";
                return taken;
            }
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
    record.swap(record_);
    complete_ = false;
    lastOfRecord_ = false;
    return record;
}

void appendRecord(std::string& out, std::string_view record) {
    uint32_t word = lastFragment | uint32_t(record.size());
    char header[recordHeaderBytes] = {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
    out.append(header, recordHeaderBytes);
    out.append(record);
}

}  // namespace gpib::rpc
