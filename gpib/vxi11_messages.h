// The messages of VXI-11 (the TCP/IP instrument protocol, with its IEEE 488 gateway
// part) and of the portmapper's GETPORT that finds it, for both sides: the backend in
// front of a gateway writes the calls and reads the replies, the simulated gateway the
// other way round. Each message is one struct; encode and decode use one description
// of its fields, so the two sides cannot disagree. A decoded opaque is a view into the
// record it was read from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gpib::vxi11 {

constexpr uint32_t coreProgram = 0x0607AF;
constexpr uint32_t abortProgram = 0x0607B0;
constexpr uint32_t interruptProgram = 0x0607B1;
constexpr uint32_t programVersion = 1;

namespace procedures {
constexpr uint32_t createLink = 10, deviceWrite = 11, deviceRead = 12, deviceReadStb = 13, deviceTrigger = 14,
                   deviceClear = 15, deviceRemote = 16, deviceLocal = 17, deviceLock = 18, deviceUnlock = 19,
                   deviceEnableSrq = 20, deviceDocmd = 22, destroyLink = 23, createInterruptChannel = 25,
                   destroyInterruptChannel = 26;
constexpr uint32_t deviceAbort = 1;       // abort channel
constexpr uint32_t deviceInterruptSrq = 30;  // interrupt channel
}  // namespace procedures

namespace errors {
constexpr int32_t none = 0, syntax = 1, notAccessible = 3, invalidLink = 4, parameter = 5, noChannel = 6,
                  notSupported = 8, outOfResources = 9, lockedByAnother = 11, noLockHeld = 12, ioTimeout = 15,
                  ioError = 17, invalidAddress = 21, aborted = 23, channelEstablished = 29;
}  // namespace errors

// "operation not supported (8)"
std::string errorText(int32_t error);

namespace flags {
constexpr int32_t waitLock = 1, end = 8, termCharSet = 128;
}
namespace reasons {
constexpr int32_t requestCount = 1, character = 2, end = 4;
}

// device_docmd on an interface link: the gateway's board-level operations.
namespace commands {
constexpr int32_t sendCommand = 0x020000, busStatus = 0x020001, atnControl = 0x020002, renControl = 0x020003,
                  passControl = 0x020004, busAddress = 0x02000A, ifcControl = 0x020010;
}
// What bus status asks about; each answer is a 16-bit value.
namespace busStatus {
constexpr int32_t remote = 1, serviceRequest = 2, ndac = 3, systemController = 4, controllerInCharge = 5,
                  talker = 6, listener = 7, address = 8;
}

struct CreateLinkParms {
    int32_t clientId = 0;
    bool lockDevice = false;
    uint32_t lockTimeout = 0;
    std::string_view device;
};
struct CreateLinkResp {
    int32_t error = 0;
    int32_t link = 0;
    uint32_t abortPort = 0;
    uint32_t maxReceiveSize = 0;
};
struct WriteParms {
    int32_t link = 0;
    uint32_t ioTimeout = 0;
    uint32_t lockTimeout = 0;
    int32_t flags = 0;
    std::string_view data;
};
struct WriteResp {
    int32_t error = 0;
    uint32_t size = 0;
};
struct ReadParms {
    int32_t link = 0;
    uint32_t requestSize = 0;
    uint32_t ioTimeout = 0;
    uint32_t lockTimeout = 0;
    int32_t flags = 0;
    int32_t termChar = 0;
};
struct ReadResp {
    int32_t error = 0;
    int32_t reason = 0;
    std::string_view data;
};
struct ReadStbResp {
    int32_t error = 0;
    uint32_t stb = 0;
};
// device_readstb, _trigger, _clear, _remote, _local.
struct GenericParms {
    int32_t link = 0;
    int32_t flags = 0;
    uint32_t lockTimeout = 0;
    uint32_t ioTimeout = 0;
};
struct RemoteFunc {
    uint32_t hostAddress = 0;
    uint32_t hostPort = 0;
    uint32_t program = 0;
    uint32_t version = 0;
    int32_t family = 0;  // 0 TCP, 1 UDP
};
struct EnableSrqParms {
    int32_t link = 0;
    bool enable = false;
    std::string_view handle;  // 40 bytes at the most
};
struct LockParms {
    int32_t link = 0;
    int32_t flags = 0;
    uint32_t lockTimeout = 0;
};
struct DocmdParms {
    int32_t link = 0;
    int32_t flags = 0;
    uint32_t ioTimeout = 0;
    uint32_t lockTimeout = 0;
    int32_t command = 0;
    bool networkOrder = false;
    int32_t dataSize = 0;
    std::string_view dataIn;
};
struct DocmdResp {
    int32_t error = 0;
    std::string_view dataOut;
};
// destroy_link, device_unlock, device_abort take a link alone.
struct LinkParms {
    int32_t link = 0;
};
struct ErrorResp {
    int32_t error = 0;
};
struct SrqParms {
    std::string_view handle;
};

constexpr size_t largestHandle = 40;
// A device name is short ("gpib0,30,30"); a longer one is refused unread.
constexpr size_t longestDeviceName = 256;

}  // namespace gpib::vxi11

namespace gpib::portmap {

constexpr uint32_t program = 100000;
constexpr uint32_t version = 2;
constexpr uint32_t getPortProcedure = 3;
constexpr uint32_t tcp = 6;
constexpr uint32_t udp = 17;
constexpr uint16_t wellKnownPort = 111;

struct Mapping {
    uint32_t program = 0;
    uint32_t version = 0;
    uint32_t protocol = 0;
    uint32_t port = 0;
};
// GETPORT's answer, 0 for a program not registered.
struct Port {
    uint32_t port = 0;
};

}  // namespace gpib::portmap

namespace gpib::vxi11 {

// Every message of the protocol, for what is declared and defined once per message.
#define GPIB_VXI11_MESSAGES(X) \
    X(CreateLinkParms) \
    X(CreateLinkResp) \
    X(WriteParms) \
    X(WriteResp) \
    X(ReadParms) \
    X(ReadResp) \
    X(ReadStbResp) \
    X(GenericParms) \
    X(RemoteFunc) \
    X(EnableSrqParms) \
    X(LockParms) \
    X(DocmdParms) \
    X(DocmdResp) \
    X(LinkParms) \
    X(ErrorResp) \
    X(SrqParms) \
    X(portmap::Mapping) \
    X(portmap::Port)

// encode gives the message's bytes, append adds them to `out`.
#define GPIB_VXI11_MESSAGE(Type)                          \
    std::string encode(const Type& message);              \
    void append(std::string& out, const Type& message);   \
    bool decode(std::string_view bytes, Type& message);
GPIB_VXI11_MESSAGES(GPIB_VXI11_MESSAGE)
#undef GPIB_VXI11_MESSAGE

}  // namespace gpib::vxi11
