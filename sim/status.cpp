/*
 * Turns numeric events into queued entries, register bits and reply text. An event enters through
 * raise, which reports it, sets its class bit, queues it and settles the service request;
 * takeEvent later removes the oldest, and eventMessage formats an event as a quoted reply. All
 * state lives in the caller's Status, and code here that changes the event register settles
 * afterwards so that RQS follows the summary.
 */
#include "sim/status.h"

#include "text/safe_text.h"

namespace sim {

namespace {

struct Known {
    int code;
    const char* text;
};

constexpr Known knownEvents[] = {
    {events::none, "No events to report - queue empty"},
    {events::commandError, "Command error"},
    {events::syntaxError, "Syntax error"},
    {events::dataTypeError, "Data type error"},
    {events::parameterNotAllowed, "Parameter not allowed"},
    {events::missingParameter, "Missing parameter"},
    {events::undefinedHeader, "Undefined header"},
    {events::invalidBlockData, "Invalid block data"},
    {events::executionError, "Execution error"},
    {events::settingsConflict, "Settings conflict"},
    {events::dataOutOfRange, "Data out of range"},
    {events::illegalParameterValue, "Illegal parameter value"},
    {events::hardwareMissing, "Hardware missing"},
    {events::deviceError, "Device-specific error"},
    {events::queueOverflow, "Queue overflow"},
    {events::powerOn, "Power on"},
    {events::operationComplete, "Operation complete"},
    {events::queryInterrupted, "Query INTERRUPTED"},
    {events::queryUnterminated, "Query UNTERMINATED"},
};

BYTE classBit(int code) {
    if (code >= 100 && code < 200) return esrBits::commandError;
    if (code >= 200 && code < 300) return esrBits::executionError;
    if (code >= 300 && code < 400) return esrBits::deviceError;
    // Power on (401) and operation complete (402) must be tested before the 4xx range, which would
    // otherwise report them as query errors.
    if (code == events::powerOn) return esrBits::powerOn;
    if (code == events::operationComplete) return esrBits::operationComplete;
    if (code >= 400 && code < 500) return esrBits::queryError;
    return 0;
}

}  // namespace

std::string eventText(int code) {
    for (const Known& known : knownEvents)
        if (known.code == code) return known.text;
    return "Event";
}

std::string eventMessage(const Event& event) {
    std::string text = eventText(event.code);
    if (!event.detail.empty()) text += "; " + event.detail;
    // A double quote inside the string is doubled, as in any string reply.
    std::string quoted;
    // A detail of "A" in quotes under code 113 ends as 113,"Undefined header; ""A""".
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return std::to_string(event.code) + ",\"" + quoted + "\"";
}

void raise(Status& status, Event event) {
    event.detail = text::safeText(event.detail, text::Format::ascii);
    // Reported before the move below empties the event, and so also when a full queue drops it.
    if (status.report) status.report(event);
    status.eventStatus |= classBit(event.code);
    // With 32 events waiting, a 33rd is dropped and the newest waiting one is replaced by the
    // overflow entry; the older 31 stay.
    if (status.queue.size() < eventsKept)
        status.queue.push_back(std::move(event));
    else
        status.queue.back() = {events::queueOverflow, ""};
    settle(status);
}

BYTE serialPollByte(Status& status) {
    // Bit 6 arrives as the master summary and is swapped for RQS. With ESB enabled and set, a
    // first poll gives 0x60 and a second 0x20, because summary stays true and settle raises RQS
    // only on a new rise.
    BYTE byte = BYTE(statusByte(status) & ~stbBits::requestService);
    if (status.requestingService) byte |= stbBits::requestService;
    status.requestingService = false;
    return byte;
}

void clearStatus(Status& status) {
    status.eventStatus = 0;
    status.queue.clear();
    // MAV survives the clearing, so an enabled MAV keeps the summary up and a pending RQS stands.
    settle(status);
}

Event takeEvent(Status& status) {
    if (status.queue.empty()) return {};
    Event event = std::move(status.queue.front());
    // No settle is needed, as the queue has no part in the status byte.
    status.queue.pop_front();
    return event;
}

bool operationsComplete(Status& status) {
    if (!status.beforeComplete) return true;
    std::string error = status.beforeComplete();
    if (error.empty()) return true;
    raise(status, {events::executionError, error});
    return false;
}

}  // namespace sim
