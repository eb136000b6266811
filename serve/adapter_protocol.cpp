#include "serve/adapter_protocol.h"

#include "gpib/trace.h"
#include "serve/adapter_commands.h"
#include "serve/limits.h"

namespace serve {

namespace {

constexpr BYTE escape = 0x1B;
// By ++eos.
const char* const terminators[] = {"\r\n", "\r", "\n", ""};

Adapter adapter;
std::string line;
bool escaping = false;     // the byte before was a plain ESC
bool escapedHead = false;  // one of the first two bytes came escaped: a data line
bool discarding = false;   // the line ran over its limit

bool isLineEnd(BYTE byte) { return byte == '\r' || byte == '\n'; }

bool commandLine() { return !escapedHead && line.size() >= 2 && line[0] == '+' && line[1] == '+'; }

void forgetLine() {
    std::string().swap(line);  // a long line gives its memory back
    escaping = false;
    escapedHead = false;
    discarding = false;
}

void append(BYTE byte, bool escaped) {
    if (discarding) return;
    if (escaped && line.size() < 2) escapedHead = true;
    size_t limit = commandLine() ? longestLine : largestMessage;
    if (line.size() < limit) {
        line.push_back(char(byte));
        return;
    }
    noteProblem(adapter.problems, "lines too long", "a line longer than " + std::to_string(limit) + " bytes discarded");
    std::string().swap(line);
    discarding = true;
}

void carryOutLine(std::string& reply) {
    bool command = commandLine();
    bool overlong = discarding;
    std::string done;
    done.swap(line);
    forgetLine();
    if (overlong || done.empty()) return;
    if (command) {
        runAdapterCommand(adapter, std::string_view(done).substr(2), reply);
        return;
    }
    done += terminators[adapter.settings.eos];
    sendMessage(adapter.controller, adapter.settings.address, done, adapter.settings.endOnLast);
    if (adapter.settings.autoRead) readFromDevice(adapter, noStop, reply);
}

}  // namespace

void startAdapter(const Controller& controller, gpib::BusAddress device) {
    AdapterSettings defaults;
    defaults.address = device;
    adapter = {controller, defaults, defaults, {controller.board, "adapter", {}}};
    forgetLine();
}

size_t adapterInput(const BYTE* bytes, size_t count, std::string& reply) {
    for (size_t i = 0; i < count; ++i) {
        BYTE byte = bytes[i];
        if (escaping) {
            escaping = false;
            if (isLineEnd(byte) || byte == escape || byte == '+') {
                append(byte, true);
                continue;
            }
            append(escape, false);
        }
        if (byte == escape) {
            escaping = true;
        } else if (isLineEnd(byte)) {
            carryOutLine(reply);
            return i + 1;
        } else {
            append(byte, false);
        }
    }
    return count;
}

// The next client meets the adapter as the first one did: its settings at their
// defaults, and no device holding half a message or a reply of this one.
void adapterClientLeft() {
    if (!line.empty() || escaping)
        gpib::addTrace(adapter.controller.board, "adapter: the client left in the middle of a line, dropped");
    connectionEnded(adapter.problems);
    forgetLine();
    adapter.settings = adapter.defaults;
    clearAllDevices(adapter.controller);
}

}  // namespace serve
