#include "serve/adapter_protocol.h"

#include "gpib/trace.h"
#include "serve/limits.h"

namespace serve {

namespace {

constexpr BYTE escape = 0x1B;
// By ++eos.
const char* const terminators[] = {"\r\n", "\r", "\n", ""};

bool isLineEnd(BYTE byte) { return byte == '\r' || byte == '\n'; }

AdapterSettings defaultsFor(gpib::BusAddress device) {
    AdapterSettings defaults;
    defaults.address = device;
    return defaults;
}

}  // namespace

AdapterInterface::AdapterInterface(const Controller& controller, gpib::BusAddress device)
    : adapter_{controller, defaultsFor(device), defaultsFor(device), {controller.board, "adapter", {}, {}}} {}

const char* AdapterInterface::name() const { return "prologix"; }

bool AdapterInterface::commandLine() const {
    return !escapedHead_ && line_.size() >= 2 && line_[0] == '+' && line_[1] == '+';
}

void AdapterInterface::forgetLine() {
    std::string().swap(line_);  // a long line gives its memory back
    escaping_ = false;
    escapedHead_ = false;
    discarding_ = false;
}

void AdapterInterface::append(BYTE byte, bool escaped) {
    if (discarding_) return;
    if (escaped && line_.size() < 2) escapedHead_ = true;
    size_t limit = commandLine() ? longestLine : largestMessage;
    if (line_.size() < limit) {
        line_.push_back(char(byte));
        return;
    }
    noteProblem(adapter_.problems, "lines too long", "a line longer than " + std::to_string(limit) + " bytes discarded");
    std::string().swap(line_);
    discarding_ = true;
}

void AdapterInterface::carryOutLine(std::string& reply) {
    bool command = commandLine();
    bool overlong = discarding_;
    std::string done;
    done.swap(line_);
    forgetLine();
    if (overlong || done.empty()) return;
    if (command) {
        runAdapterCommand(adapter_, std::string_view(done).substr(2), reply);
        return;
    }
    done += terminators[adapter_.settings.eos];
    sendMessage(adapter_.controller, adapter_.settings.address, done, adapter_.settings.endOnLast);
    if (adapter_.settings.autoRead) readFromDevice(adapter_, noStop, reply);
}

size_t AdapterInterface::input(const BYTE* bytes, size_t count, std::string& reply) {
    for (size_t i = 0; i < count; ++i) {
        BYTE byte = bytes[i];
        if (escaping_) {
            escaping_ = false;
            if (isLineEnd(byte) || byte == escape || byte == '+') {
                append(byte, true);
                continue;
            }
            append(escape, false);
        }
        if (byte == escape) {
            escaping_ = true;
        } else if (isLineEnd(byte)) {
            carryOutLine(reply);
            return i + 1;
        } else {
            append(byte, false);
        }
    }
    return count;
}

void AdapterInterface::clientLeft() {
    if (!line_.empty() || escaping_)
        gpib::addTrace(adapter_.controller.board, "adapter: the client left in the middle of a line, dropped");
    connectionEnded(adapter_.problems);
    forgetLine();
    adapter_.settings = adapter_.defaults;
    clearAllDevices(adapter_.controller);
}

bool AdapterInterface::midMessage() const { return !line_.empty() || escaping_ || discarding_; }

}  // namespace serve
