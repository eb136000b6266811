/*
 * Writes and reads big-endian 32-bit words, on which the booleans and padded byte strings are
 * built.
 */
#include "gpib/xdr.h"

namespace gpib::xdr {

void Writer::uint32(uint32_t value) {
    char word[wordBytes] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out_.append(word, wordBytes);
}

void Writer::opaque(std::string_view bytes) {
    uint32(uint32_t(bytes.size()));
    out_.append(bytes);
    // Five bytes are padded to 8, so three zeros follow; a multiple of four gets none.
    out_.append(padded(bytes.size()) - bytes.size(), '\0');
}

uint32_t Reader::uint32() {
    if (rest_.size() < wordBytes) return fail();
    // Without the unsigned cast, a byte of 0x80 or more could sign-extend and spoil the higher
    // bits.
    auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(rest_[i])); };
    uint32_t value = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    rest_.remove_prefix(wordBytes);
    return value;
}

bool Reader::boolean() {
    uint32_t value = uint32();
    if (value > 1) return fail();
    return value == 1;
}

std::string_view Reader::opaque(size_t most) {
    uint32_t length = uint32();
    if (!ok) return {};
    // The padding must be present too: length 5 needs 8 remaining bytes.
    if (length > most || padded(length) > rest_.size()) {
        fail();
        return {};
    }
    std::string_view bytes = rest_.substr(0, length);
    rest_.remove_prefix(padded(length));
    return bytes;
}

}  // namespace gpib::xdr
