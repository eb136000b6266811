// What the simulated bus asks of an instrument on it: its side of the handshake.
#pragma once

#include "win16/types.h"

namespace sim {

// The bytes a talker gave for one read; `end` says that the last of them carried END.
struct Talk {
    DWORD count = 0;
    bool end = false;
};

class Device {
public:
    virtual ~Device() = default;
    // False while the device takes no part in the bus: it neither listens nor talks.
    virtual bool responds() const = 0;
    // Data bytes to the device as a listener, END on the last when `end`; false when
    // the device does not take them (its handshake stalls).
    virtual bool listen(const BYTE* bytes, DWORD count, bool end) = 0;
    // Up to `count` bytes of the device's output as a talker. Fewer without END: it
    // has nothing more to say for now.
    virtual Talk talk(BYTE* buffer, DWORD count) = 0;
    // Device clear: unfinished input and unread output are dropped.
    virtual void clear() = 0;
    // The status byte a serial poll takes; a poll ends the device's service request.
    virtual BYTE serialPoll() { return 0; }
    // Whether the device holds SRQ.
    virtual bool requestsService() const { return false; }
};

}  // namespace sim
