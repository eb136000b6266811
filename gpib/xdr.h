// XDR (RFC 4506), the part ONC RPC and VXI-11 use: 32-bit integers in network order,
// booleans, and variable-length opaque data and strings padded to four bytes.
// A reader never reads past its bytes: a short or malformed input sets `ok` false
// and every later read gives zero or nothing, so a decoder checks once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gpib::xdr {

// Appends to a string of bytes.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    void uint32(uint32_t value);
    void int32(int32_t value) { uint32(uint32_t(value)); }
    void boolean(bool value) { uint32(value ? 1 : 0); }
    // opaque<> and string<>: the length, the bytes, zeros up to a multiple of four.
    void opaque(std::string_view bytes);

private:
    std::string& out_;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    uint32_t uint32();
    int32_t int32() { return int32_t(uint32()); }
    // Anything but 0 or 1 is malformed.
    bool boolean();
    // A view into the reader's bytes; longer than `most`, past the end or with
    // padding that is not there, is malformed.
    std::string_view opaque(size_t most);
    // All read and nothing left over.
    bool finished() const { return ok && rest_.empty(); }
    std::string_view rest() const { return rest_; }

    bool ok = true;

private:
    bool fail() {
        ok = false;
        rest_ = {};
        return false;
    }

    std::string_view rest_;
};

// Bytes that a 32-bit word of XDR takes.
constexpr size_t wordBytes = 4;
constexpr size_t padded(size_t count) { return (count + wordBytes - 1) / wordBytes * wordBytes; }

}  // namespace gpib::xdr
