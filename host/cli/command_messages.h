// What kvx says on standard error. As text, "kvx: TEXT" a line as it is said (with
// -q no notes or warnings). Under --json it is held, and the run ends with at most
// one JSON object there: {"error": ..., "exit": N} for a failure, with the hints and
// notes beside it, or {"notes": [...]} after a success that had some.
#pragma once

#include <string>
#include <vector>

#include "host/flows/messages.h"

class CommandMessages {
public:
    CommandMessages();
    ~CommandMessages();
    CommandMessages(const CommandMessages&) = delete;
    CommandMessages& operator=(const CommandMessages&) = delete;

    void setQuiet(bool quiet) { quiet_ = quiet; }
    void setJson(bool json) { json_ = json; }
    // Writes what was held for the run's exit status; returns the status.
    int finish(int status);

private:
    void take(const Message& message);

    bool quiet_ = false;
    bool json_ = false;
    std::vector<Message> held_;
};
