// kvx query and kvx write: one message to the instrument through the GPIB library,
// as an interactive GPIB terminal sends it, and for a query the reply: its text, a
// definite-length block as its length and first bytes, or every byte into a file.
#include <cstdio>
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

// The reply as a person reads it: its text with control bytes escaped, and a
// definite-length block (#<n><length><bytes>) as its length and first bytes.
std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string shownReply(const std::string& reply) {
    const std::string text = withoutLineEnd(reply);
    size_t hash = text.find('#');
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
    // The instrument back at its front panel, as the driver leaves it.
    gpib.toLocal(primary, secondary);
    if (done && message.query && !message.outputFile.empty()) done = writeText(message.outputFile, reply, report);
    if (done && options.json) {
        nlohmann::ordered_json json = {{"message", message.text}};
        if (message.query && message.outputFile.empty()) json["reply"] = withoutLineEnd(reply);
        if (message.query && !message.outputFile.empty()) {
            json["file"] = message.outputFile;
            json["bytes"] = reply.size();
        }
        report.add(jsonLine(json));
    } else if (done && message.query && message.outputFile.empty()) {
        report.add(shownReply(reply));
    }
    return closeSession(session, done ? exitSuccess : exitFailure);
}
