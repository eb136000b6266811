// One message to the session's instrument through the GPIB library, as an
// interactive GPIB terminal sends it: what kvx query, kvx write and Scope.query do.
#include <cstdlib>
#include <string>

#include "host/flows/flows.h"
#include "host/flows/gpib_link.h"
#include "host/flows/messages.h"
#include "records/records.h"
#include "text/safe_text.h"
#include "win16/memory.h"

namespace {

// A reply is read until END; beyond this it is not a reply a person reads.
constexpr size_t longestReply = size_t(16) << 20;
constexpr BYTE messageAvailable = 0x10;  // MAV of the status byte

// The events of the event status register that a message can cause, most grave first.
struct EventBit {
    int bit;
    const char* name;
};
constexpr EventBit messageEvents[] = {
    {32, "a command error"}, {16, "an execution error"}, {8, "a device-dependent error"}, {4, "a query error"}};

// A query's reply, "" when there is none.
std::string asked(GpibLink& gpib, int primary, int secondary, const std::string& query) {
    std::string reply;
    if (!gpib.write(primary, secondary, query).empty() || !gpib.read(primary, secondary, reply, 4096).empty())
        return "";
    return withoutLineEnd(reply);
}

// After a write: the instrument's event status (*ESR?, which reading clears) when it
// answers one, and what went wrong named from its event queue (ALLEV?) or else by the
// register's bits. "" when nothing did, or when the instrument tells nothing.
std::string eventsAfterWrite(GpibLink& gpib, const std::string& where, int primary, int secondary) {
    const std::string status = asked(gpib, primary, secondary, "*ESR?");
    const size_t digits = status.find_first_of("0123456789");
    if (digits == std::string::npos) return "";
    const int register_ = std::atoi(status.c_str() + digits);
    std::string events;
    for (const EventBit& event : messageEvents)
        if (register_ & event.bit) events += std::string(events.empty() ? "" : ", ") + event.name;
    if (events.empty()) return "";
    std::string queue = asked(gpib, primary, secondary, "ALLEV?");
    if (queue.compare(0, 6, "ALLEV ") == 0) queue.erase(0, 6);
    if (!queue.empty()) return where + ": the message raised " + events + ": " + text::shown(queue);
    return where + ": the message raised " + events + " (event status " + std::to_string(register_) + ")";
}

}  // namespace

std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool exchangeMessage(const Session& session, int board, const std::string& text, bool query, std::string& reply) {
    const void* record = GlobalLock(session.instrument);
    const int primary = instrumentRecord::primaryAddress.get(record);
    const int secondary = instrumentRecord::secondaryAddress.get(record);
    GlobalUnlock(session.instrument);
    const std::string where = "GPIB" + std::to_string(board) + " address " + std::to_string(primary);

    GpibLink gpib;
    const std::string notOpened = gpib.open(board);
    if (!notOpened.empty()) say(notOpened);
    const bool opened = notOpened.empty();
    std::string why = opened ? gpib.write(primary, secondary, text) : "";
    reply.clear();
    if (why.empty() && opened && query) {
        why = gpib.read(primary, secondary, reply, longestReply);
        if (why.empty() && reply.size() > longestReply) why = "the reply goes on beyond 16 MiB";
    }
    if (!why.empty()) say(where + ": " + why);
    bool done = opened && why.empty();
    // A message the instrument refused leaves only an event behind: a write that raised
    // one fails, naming it. A reply that waits (a query written) is left to be read:
    // asking *ESR? would drop it, which is an error of its own.
    BYTE statusByte = 0;
    if (done && !query && gpib.serialPoll(primary, secondary, statusByte).empty() &&
        !(statusByte & messageAvailable)) {
        if (std::string events = eventsAfterWrite(gpib, where, primary, secondary); !events.empty()) {
            say(events);
            done = false;
        }
    }
    // The instrument back at its front panel, as the driver leaves it.
    gpib.toLocal(primary, secondary);
    return done;
}
