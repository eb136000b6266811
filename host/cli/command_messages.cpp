/*
 * Receives the program's messages for as long as the object lives, and prints or holds them.
 * Construction installs take as the message sink; under JSON it collects messages until finish
 * sorts them by kind into one object. The quiet and JSON settings affect only messages said after
 * they are set.
 */
#include "host/cli/command_messages.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/cli/json_line.h"
#include "host/cli/options.h"

namespace {

// A usage error says the usage line after its text; the exit status says it for a script.
std::string withoutUsageLine(const std::string& text) {
    const std::string usage = "\n" + std::string(usageLine, std::string(usageLine).size() - 1);
    const size_t at = text.rfind(usage);
    // The usage line is cut only where it ends the text; one quoted in the middle stays.
    return at != std::string::npos && at + usage.size() == text.size() ? text.substr(0, at) : text;
}

}  // namespace

CommandMessages::CommandMessages() {
    // The sink captures this, so the destructor has to remove it.
    setMessageSink([this](const Message& message) { take(message); });
}

CommandMessages::~CommandMessages() { setMessageSink(nullptr); }

void CommandMessages::take(const Message& message) {
    // -q: the notes and warnings go nowhere; troubles, boxes and hints are still said.
    if (quiet_ && (message.kind == Said::note || message.kind == Said::warning)) return;
    if (json_) {
        held_.push_back(message);
        return;
    }
    std::fprintf(stderr, "kvx: %s\n", message.text.c_str());
}

int CommandMessages::finish(int status) {
    if (!json_ || (held_.empty() && status == 0)) return status;
    std::string error;
    nlohmann::ordered_json hints = nlohmann::ordered_json::array(), notes = nlohmann::ordered_json::array();
    for (const Message& message : held_) {
        // Kinds other than hints, notes and warnings are joined into one error: "a" and "b" give
        // "a; b".
        if (message.kind == Said::hint) hints.push_back(message.text);
        else if (message.kind == Said::note || message.kind == Said::warning) notes.push_back(message.text);
        else error += (error.empty() ? "" : "; ") + withoutUsageLine(message.text);
    }
    held_.clear();
    nlohmann::ordered_json object;
    if (status != 0) {
        object["error"] = error.empty() ? "the command did not complete" : error;
        object["exit"] = status;
        if (!hints.empty()) object["hints"] = hints;
    }
    if (!notes.empty()) object["notes"] = notes;
    // On success, hints and errors are not reported, so without notes the object is empty and
    // nothing is written.
    if (!object.empty()) std::fputs(jsonLine(object).c_str(), stderr);
    return status;
}
