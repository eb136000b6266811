#include "serve/socket_instrument.h"

#include <algorithm>

#include "gpib/trace.h"
#include "serve/limits.h"
#include "serve/problems.h"

namespace serve {

namespace {

enum class Stage {
    text,         // headers, arguments, strings
    hash,         // the byte after a '#' outside a string
    blockLength,  // the length digits of a block
    blockBytes,
    skipping,     // the bytes of a block too long to keep
    discarding,   // the rest of a bad message, up to its LF
};

Controller controller;
gpib::BusAddress device;
Problems problems;  // of the client connected now
Stage stage = Stage::text;
std::string message;
size_t textBytes = 0;
size_t afterBlock = 0;  // the message's length after its last block: a CR before that is data
char quote = 0;         // the quote of the string the text is in, 0 outside
bool query = false;
int digitsLeft = 0;
size_t blockLeft = 0;

constexpr BYTE messageAvailable = 0x10;  // MAV of the status byte

bool isDigit(BYTE byte) { return byte >= '0' && byte <= '9'; }

void note(const std::string& text) { gpib::addTrace(controller.board, "socket: " + text); }

void forgetMessage() {
    std::string().swap(message);  // a long message gives its memory back
    stage = Stage::text;
    textBytes = 0;
    afterBlock = 0;
    quote = 0;
    query = false;
    digitsLeft = 0;
    blockLeft = 0;
}

void discard(const char* kind, const std::string& why, Stage next) {
    noteProblem(problems, kind, why + ", message discarded");
    std::string().swap(message);
    stage = next;
}

void sendOn(std::string& reply) {
    if (message.size() > afterBlock && message.back() == '\r') message.pop_back();
    std::string done;
    done.swap(message);
    bool wanted = query;
    forgetMessage();
    if (done.empty()) return;
    sendMessage(controller, device, done, true);
    if (!wanted) return;
    // A query the scope refused has no reply: a read would be one more error on its
    // queue (Query UNTERMINATED), so the reply is read only when MAV says it is there.
    std::optional<BYTE> status = serialPoll(controller, device);
    if (status && (*status & messageAvailable)) reply += receiveReply(controller, device, noStop, largestMessage).bytes;
}

void takeLengthDigit(BYTE byte) {
    message.push_back(char(byte));
    blockLeft = blockLeft * 10 + size_t(byte - '0');
    if (--digitsLeft > 0) return;
    if (blockLeft > largestMessage - message.size())
        discard("blocks too long", "a block of " + std::to_string(blockLeft) + " bytes", Stage::skipping);
    else
        stage = Stage::blockBytes;
}

}  // namespace

void startSocketInstrument(const Controller& newController, gpib::BusAddress newDevice) {
    controller = newController;
    device = newDevice;
    problems = {controller.board, "socket", {}};
    forgetMessage();
}

size_t socketInput(const BYTE* bytes, size_t count, std::string& reply) {
    size_t i = 0;
    while (i < count) {
        BYTE byte = bytes[i];
        switch (stage) {
        case Stage::blockBytes:
        case Stage::skipping: {
            size_t taken = std::min(blockLeft, count - i);
            if (stage == Stage::blockBytes) message.append(reinterpret_cast<const char*>(bytes + i), taken);
            blockLeft -= taken;
            i += taken;
            if (blockLeft > 0) continue;
            afterBlock = message.size();
            stage = stage == Stage::blockBytes ? Stage::text : Stage::discarding;
            continue;
        }
        case Stage::discarding:
            ++i;
            if (byte != '\n') continue;
            forgetMessage();
            return i;
        case Stage::blockLength:
            if (isDigit(byte)) {
                takeLengthDigit(byte);
                ++i;
                continue;
            }
            // A block header cut short is no block: the message goes to the scope as it
            // came, and the scope refuses it with an event that the client can read.
            stage = Stage::text;
            break;
        case Stage::hash:
            if (byte >= '1' && byte <= '9') {
                message.push_back(char(byte));
                digitsLeft = byte - '0';
                blockLeft = 0;
                stage = Stage::blockLength;
                ++i;
                continue;
            }
            stage = Stage::text;  // no definite-length block: the byte is text
            break;
        case Stage::text: break;
        }

        ++i;
        if (byte == '\n') {
            sendOn(reply);
            return i;
        }
        if (++textBytes > longestLine) {
            discard("messages with too much text", "more than " + std::to_string(longestLine) + " bytes outside blocks",
                    Stage::discarding);
            continue;
        }
        if (message.size() >= largestMessage) {
            discard("messages too long", "more than " + std::to_string(largestMessage) + " bytes", Stage::discarding);
            continue;
        }
        message.push_back(char(byte));
        if (quote) {
            if (byte == quote) quote = 0;
        } else if (byte == '"' || byte == '\'') {
            quote = char(byte);
        } else if (byte == '#') {
            stage = Stage::hash;
        } else if (byte == '?') {
            query = true;
        }
    }
    return count;
}

void socketClientLeft() {
    if (!message.empty() || stage != Stage::text) note("the client left in the middle of a message, dropped");
    connectionEnded(problems);
    forgetMessage();
}

}  // namespace serve
