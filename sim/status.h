// The status reporting of an IEEE 488.2 device, as the simulated scope keeps it: the
// standard event status register and its enable register, the service request enable
// register, the status byte, and the event queue that a client reads with EVENT?,
// EVMSG? and ALLEV?. Event codes are in the classes of IEEE 488.2: 1xx command
// errors, 2xx execution errors, 3xx device-dependent errors, 4xx query errors and
// the system events (power on, operation complete).
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "win16/types.h"

namespace sim {

namespace events {
constexpr int none = 0;
constexpr int commandError = 100;
constexpr int syntaxError = 102;
constexpr int dataTypeError = 104;
constexpr int parameterNotAllowed = 108;
constexpr int missingParameter = 109;
constexpr int undefinedHeader = 113;
constexpr int invalidBlockData = 161;
constexpr int executionError = 200;
constexpr int settingsConflict = 221;
constexpr int dataOutOfRange = 222;
constexpr int illegalParameterValue = 224;
constexpr int hardwareMissing = 241;
constexpr int deviceError = 300;
constexpr int queueOverflow = 350;
constexpr int powerOn = 401;
constexpr int operationComplete = 402;
constexpr int queryInterrupted = 410;
constexpr int queryUnterminated = 420;
}  // namespace events

// Bits of the standard event status register.
namespace esrBits {
constexpr BYTE operationComplete = 0x01;
constexpr BYTE queryError = 0x04;
constexpr BYTE deviceError = 0x08;
constexpr BYTE executionError = 0x10;
constexpr BYTE commandError = 0x20;
constexpr BYTE powerOn = 0x80;
}  // namespace esrBits

// Bits of the status byte.
namespace stbBits {
constexpr BYTE messageAvailable = 0x10;
constexpr BYTE eventSummary = 0x20;
constexpr BYTE requestService = 0x40;  // RQS in a serial poll, MSS in *STB?
}  // namespace stbBits

struct Event {
    int code = events::none;
    std::string detail;  // what was refused, after the class text; may be empty
};

// The standard text of a code: "Undefined header", "Query INTERRUPTED".
std::string eventText(int code);
// The event as EVMSG? and ALLEV? give it: 113,"Undefined header; FOO?".
std::string eventMessage(const Event& event);

// The event queue holds this many; the last place then holds "Queue overflow".
constexpr size_t eventsKept = 32;

struct Status {
    BYTE eventStatus = esrBits::powerOn;  // *ESR
    BYTE eventEnable = 0;                 // *ESE
    BYTE serviceEnable = 0;               // *SRE, without bit 6
    bool requestingService = false;       // RQS: set when the summary rises, cleared by a serial poll
    bool summary = false;                 // the summary when last settled
    bool messageAvailable = false;        // MAV, kept by the device from its output queue
    std::deque<Event> queue{Event{events::powerOn, ""}};
    // Told of every event as it is raised (the bus trace); may be empty.
    std::function<void(const Event&)> report;
    // What must be done before an operation is complete (*OPC, *OPC?): a server's save
    // of the scope's state; "" once done, else why not, which fails the completion.
    // May be empty.
    std::function<std::string()> beforeComplete;
};

// Queues the event, sets its class's bit and updates the service request. Its detail
// (which may hold a client's bytes) is kept in 7-bit text, other bytes as \xNN.
void raise(Status& status, Event event);
// Whether the operations are complete: beforeComplete done, or else an execution
// error raised with its reason.
bool operationsComplete(Status& status);
// The status byte: MAV, ESB, and bit 6 as the master summary (for *STB?). Inline, as
// settle() below: the scope settles at every message and every read.
inline BYTE statusByte(const Status& status) {
    BYTE byte = 0;
    if (status.messageAvailable) byte |= stbBits::messageAvailable;
    if (status.eventStatus & status.eventEnable) byte |= stbBits::eventSummary;
    // The master summary: any enabled bit of the rest.
    if (byte & status.serviceEnable) byte |= stbBits::requestService;
    return byte;
}
// The status byte as a serial poll gives it: bit 6 is RQS, which the poll clears.
BYTE serialPollByte(Status& status);
// After a change of a register or of MAV: RQS is set when the summary has just risen
// and withdrawn when it has fallen.
inline void settle(Status& status) {
    bool summary = (statusByte(status) & ~stbBits::requestService & status.serviceEnable) != 0;
    if (summary && !status.summary) status.requestingService = true;
    if (!summary) status.requestingService = false;
    status.summary = summary;
}
// *CLS: the event register and the queue emptied.
void clearStatus(Status& status);
// The oldest event, taken off the queue; code 0 when there is none.
Event takeEvent(Status& status);

}  // namespace sim
