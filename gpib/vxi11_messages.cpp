/*
 * Turns the message structs into XDR bytes and back, and puts error numbers into words. A fields
 * overload passes a struct's members, in wire order, to a visitor: Out writes each member, In
 * overwrites it with what it reads. encode and append reach the overload through appended, decode
 * through decoded, so reordering the calls in one overload changes both directions at once.
 */
#include "gpib/vxi11_messages.h"

#include <cstddef>
#include <cstdint>

#include "gpib/xdr.h"

namespace gpib::vxi11 {

namespace {

// opaque<> without a bound of its own: the record's limit bounds it.
constexpr size_t unbounded = SIZE_MAX;

// The member's type picks the overload and with it the encoding. The size limit of a byte field is
// ignored here: only decoding enforces it, so an overlong name is written whole.
struct Out {
    xdr::Writer writer;
    void operator()(const int32_t& value) { writer.int32(value); }
    void operator()(const uint32_t& value) { writer.uint32(value); }
    void operator()(const bool& value) { writer.boolean(value); }
    void operator()(const std::string_view& bytes, size_t) { writer.opaque(bytes); }
};

// After a failed read the reader yields nothing more, so the member that failed and those after it
// become 0, false or an empty view; values they held before do not survive.
struct In {
    xdr::Reader reader;
    void operator()(int32_t& value) { value = reader.int32(); }
    void operator()(uint32_t& value) { value = reader.uint32(); }
    void operator()(bool& value) { value = reader.boolean(); }
    void operator()(std::string_view& bytes, size_t most) { bytes = reader.opaque(most); }
};

// Each message's fields in their order on the wire, for Out and In alike.
template <class Io, class M> void fields(Io& io, M& m);

// The comma operator keeps the calls in order. With the device "gpib0" this takes 24 bytes: three
// words of 4, a length word of 4, and the 5 characters padded to 8.
template <class Io> void fields(Io& io, CreateLinkParms& m) {
    io(m.clientId), io(m.lockDevice), io(m.lockTimeout), io(m.device, longestDeviceName);
}
template <class Io> void fields(Io& io, CreateLinkResp& m) {
    io(m.error), io(m.link), io(m.abortPort), io(m.maxReceiveSize);
}
template <class Io> void fields(Io& io, WriteParms& m) {
    io(m.link), io(m.ioTimeout), io(m.lockTimeout), io(m.flags), io(m.data, unbounded);
}
template <class Io> void fields(Io& io, WriteResp& m) { io(m.error), io(m.size); }
template <class Io> void fields(Io& io, ReadParms& m) {
    io(m.link), io(m.requestSize), io(m.ioTimeout), io(m.lockTimeout), io(m.flags), io(m.termChar);
}
template <class Io> void fields(Io& io, ReadResp& m) { io(m.error), io(m.reason), io(m.data, unbounded); }
template <class Io> void fields(Io& io, ReadStbResp& m) { io(m.error), io(m.stb); }
// Here lockTimeout comes before ioTimeout, the reverse of WriteParms, ReadParms and DocmdParms.
// Both are uint32_t, so a swap would compile and decode without an error, with the two values
// exchanged.
template <class Io> void fields(Io& io, GenericParms& m) {
    io(m.link), io(m.flags), io(m.lockTimeout), io(m.ioTimeout);
}
template <class Io> void fields(Io& io, RemoteFunc& m) {
    io(m.hostAddress), io(m.hostPort), io(m.program), io(m.version), io(m.family);
}
// A handle announced as 41 bytes makes decode return false, even when all its bytes are present.
template <class Io> void fields(Io& io, EnableSrqParms& m) { io(m.link), io(m.enable), io(m.handle, largestHandle); }
template <class Io> void fields(Io& io, LockParms& m) { io(m.link), io(m.flags), io(m.lockTimeout); }
// dataSize travels as a plain number; nothing here ties it to the length of dataIn, which carries
// its own length word.
template <class Io> void fields(Io& io, DocmdParms& m) {
    io(m.link), io(m.flags), io(m.ioTimeout), io(m.lockTimeout), io(m.command), io(m.networkOrder),
        io(m.dataSize), io(m.dataIn, unbounded);
}
template <class Io> void fields(Io& io, DocmdResp& m) { io(m.error), io(m.dataOut, unbounded); }
template <class Io> void fields(Io& io, LinkParms& m) { io(m.link); }
template <class Io> void fields(Io& io, ErrorResp& m) { io(m.error); }
template <class Io> void fields(Io& io, SrqParms& m) { io(m.handle, unbounded); }
template <class Io> void fields(Io& io, portmap::Mapping& m) {
    io(m.program), io(m.version), io(m.protocol), io(m.port);
}
template <class Io> void fields(Io& io, portmap::Port& m) { io(m.port); }

template <class M> void appended(std::string& out, const M& message) {
    Out io{xdr::Writer(out)};
    // fields takes a mutable reference because In assigns through it, so the const message is
    // copied first. Byte fields are views, so the copy does not duplicate their contents.
    M copy = message;
    fields(io, copy);
}

// Bytes after the last field are left alone, as ONC RPC servers commonly do.
template <class M> bool decoded(std::string_view bytes, M& message) {
    // On failure the message is left partly filled. Six bytes for a WriteResp give error from the
    // first four, then size finds only two left and becomes 0, and the result is false.
    In io{xdr::Reader(bytes)};
    fields(io, message);
    return io.reader.ok;
}

}  // namespace

// Callers in other files use these functions, since the templates above are local to this one. The
// portmap types get theirs in gpib::vxi11 too, so code outside has to name that namespace.
#define GPIB_VXI11_MESSAGE(Type)                                                         \
    std::string encode(const Type& message) {                                            \
        std::string out;                                                                 \
        appended(out, message);                                                          \
        return out;                                                                      \
    }                                                                                    \
    void append(std::string& out, const Type& message) { appended(out, message); }       \
    bool decode(std::string_view bytes, Type& message) { return decoded(bytes, message); }
GPIB_VXI11_MESSAGES(GPIB_VXI11_MESSAGE)
#undef GPIB_VXI11_MESSAGE

std::string errorText(int32_t error) {
    // Kept for numbers without a case: 2 gives "an unknown error (error 2)".
    const char* name = "an unknown error";
    switch (error) {
    case errors::none: name = "no error"; break;
    case errors::syntax: name = "syntax error"; break;
    case errors::notAccessible: name = "device not accessible"; break;
    case errors::invalidLink: name = "invalid link identifier"; break;
    case errors::parameter: name = "parameter error"; break;
    case errors::noChannel: name = "channel not established"; break;
    case errors::notSupported: name = "operation not supported"; break;
    case errors::outOfResources: name = "out of resources"; break;
    case errors::lockedByAnother: name = "device locked by another link"; break;
    case errors::noLockHeld: name = "no lock held by this link"; break;
    case errors::ioTimeout: name = "I/O timeout"; break;
    case errors::ioError: name = "I/O error"; break;
    case errors::invalidAddress: name = "invalid address"; break;
    case errors::aborted: name = "abort"; break;
    case errors::channelEstablished: name = "channel already established"; break;
    }
    return std::string(name) + " (error " + std::to_string(error) + ")";
}

}  // namespace gpib::vxi11
