// kvx query and kvx write: one message to the instrument through the GPIB library,
// as an interactive GPIB terminal sends it, and for a query the reply: its text, a
// definite-length block as its length and first bytes, or every byte into a file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/flows/flows.h"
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

// The reply as a person reads it: its text with control bytes escaped, and a
// definite-length block (#<n><length><bytes>) as its length and first bytes.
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

}  // namespace

int runMessage(const GlobalOptions& options, const MessageOptions& message, Report& report) {
    if (!outputsReplaceable({message.outputFile})) return exitFailure;
    CommandSession session;
    if (!openSession(options, session)) return closeSession(session, exitFailure);
    std::string reply;
    bool done = exchangeMessage(session, options.board, message.text, message.query, reply);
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
