// kvx query and kvx write: one message to the instrument through the GPIB library,
// as an interactive GPIB terminal sends it, and for a query the reply: its text, a
// definite-length block as its length and first bytes, or every byte into a file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/flows/gpib_link.h"
#include "host/flows/messages.h"
#include "host/cli/command_output.h"
#include "host/cli/command_session.h"
#include "host/cli/json_line.h"
#include "host/cli/options.h"
#include "host/cli/report.h"
#include "host/flows/session.h"
#include "host/flows/waveform_output.h"
#include "host/driver.h"
#include "text/safe_text.h"
#include "records/records.h"
#include "win16/windows.h"

namespace {

// A reply is read until END; beyond this it is not a reply a person reads.
constexpr size_t longestReply = size_t(16) << 20;
constexpr BYTE messageAvailable = 0x10;  // MAV of the status byte

// The reply as a person reads it: its text with control bytes escaped, and a
// definite-length block (#<n><length><bytes>) as its length and first bytes.
std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The first '#' outside a quoted string ("..." or '...', a doubled quote inside),
// npos for none: a '#' in a quoted text is text, not a block.
size_t blockStart(const std::string& text) {
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (quote) {
            if (text[i] == quote) quote = 0;  // a doubled quote closes and opens again
        } else if (text[i] == '"' || text[i] == '\'') {
            quote = text[i];
        } else if (text[i] == '#') {
            return i;
        }
    }
    return std::string::npos;
}

std::string shownReply(const std::string& reply) {
    const std::string text = withoutLineEnd(reply);
    size_t hash = blockStart(text);
    if (hash == std::string::npos || hash + 1 >= text.size() || text[hash + 1] < '1' || text[hash + 1] > '9')
        return text::shown(text) + "\n";
    size_t digits = size_t(text[hash + 1] - '0');
    if (hash + 2 + digits > text.size()) return text::shown(text) + "\n";
    const std::string lengthText = text.substr(hash + 2, digits);
    size_t length = 0;
    for (char c : lengthText) {
        if (c < '0' || c > '9') return text::shown(text) + "\n";
        length = length * 10 + size_t(c - '0');
    }
    const size_t start = hash + 2 + digits;
    const size_t present = std::min(length, reply.size() - start);
    std::string shown = text::shown(text.substr(0, hash)) + "#" + text.substr(hash + 1, 1 + digits) +
                        ": a block of " + std::to_string(length) + " bytes";
    if (present < length) shown += " (" + std::to_string(present) + " of them received)";
    if (present > 0) {
        shown += ", the first:";
        char hex[4];
        for (size_t i = 0; i < std::min<size_t>(present, 16); ++i) {
            std::snprintf(hex, sizeof hex, " %02x", unsigned(static_cast<unsigned char>(reply[start + i])));
            shown += hex;
        }
    }
    if (start + present < text.size()) shown += ", then " + text::shown(text.substr(start + present));
    return shown + "\n";
}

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

int runMessage(const GlobalOptions& options, const MessageOptions& message, Report& report) {
    if (!outputsReplaceable({message.outputFile})) return exitFailure;
    CommandSession session;
    if (!openSession(options, session)) return closeSession(session, exitFailure);
    const void* record = GlobalLock(session.instrument);
    const int primary = instrumentRecord::primaryAddress.get(record);
    const int secondary = instrumentRecord::secondaryAddress.get(record);
    GlobalUnlock(session.instrument);
    const std::string where = "GPIB" + std::to_string(options.board) + " address " + std::to_string(primary);

    GpibLink gpib;
    const std::string notOpened = gpib.open(options.board);
    if (!notOpened.empty()) say(notOpened);
    const bool opened = notOpened.empty();
    std::string why = opened ? gpib.write(primary, secondary, message.text) : "";
    std::string reply;
    if (why.empty() && opened && message.query) {
        why = gpib.read(primary, secondary, reply, longestReply);
        if (why.empty() && reply.size() > longestReply) why = "the reply goes on beyond 16 MiB";
    }
    if (!why.empty()) say(where + ": " + why);
    bool done = opened && why.empty();
    // A message the instrument refused leaves only an event behind: a write that raised
    // one fails, naming it. A reply that waits (a query written) is left to be read:
    // asking *ESR? would drop it, which is an error of its own.
    BYTE statusByte = 0;
    if (done && !message.query && gpib.serialPoll(primary, secondary, statusByte).empty() &&
        !(statusByte & messageAvailable)) {
        if (std::string events = eventsAfterWrite(gpib, where, primary, secondary); !events.empty()) {
            say(events);
            done = false;
        }
    }
    // The instrument back at its front panel, as the driver leaves it.
    gpib.toLocal(primary, secondary);
    if (done && message.query && !message.outputFile.empty()) done = writeText(message.outputFile, reply, report);
    // A query's reply is the command's output, which -q keeps.
    if (done && options.json) {
        nlohmann::ordered_json json = {{"message", message.text}};
        if (message.query && message.outputFile.empty()) json["reply"] = withoutLineEnd(reply);
        if (message.query && !message.outputFile.empty()) {
            json["file"] = message.outputFile;
            json["bytes"] = reply.size();
        }
        if (message.query) report.addResult(jsonLine(json));
        else report.add(jsonLine(json));
    } else if (done && message.query && message.outputFile.empty()) {
        report.addResult(shownReply(reply));
    }
    return closeSession(session, done ? exitSuccess : exitFailure);
}
