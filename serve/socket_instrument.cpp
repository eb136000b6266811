/*
 * Splits a client's byte stream into messages with a state machine that keeps its place between
 * calls, so a message may come in pieces of any size. input() gathers bytes in message_ and, at an
 * LF that is not block data, hands over to sendOn(), which passes the message to the scope and
 * appends the reply that waits. A message over a limit goes through discard(), and the rest of it
 * is passed over. forgetMessage() has to run at the end of a message, sent or discarded, before
 * the next byte is looked at.
 */
#include "serve/socket_instrument.h"

#include <algorithm>

#include "gpib/trace.h"
#include "serve/limits.h"
#include "serve/problems.h"

namespace serve {

namespace {

bool isDigit(BYTE byte) { return byte >= '0' && byte <= '9'; }

std::string quoted(const std::string& bytes) {
    return gpib::quotedBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

}  // namespace

SocketInstrument::SocketInstrument(sim::Scope& scope, int board, gpib::Backend& boardBackend)
    : scope_(scope), board_(board), boardBackend_(&boardBackend), problems_{board, "socket", {}, {}} {}

const char* SocketInstrument::name() const { return "socket"; }

void SocketInstrument::trace(std::string text) {
    gpib::addTrace(board_, std::move(text));
    for (std::string& note : boardBackend_->takeNotes()) gpib::addTrace(board_, std::move(note));
}

void SocketInstrument::forgetMessage() {
    std::string().swap(message_);  // a long message gives its memory back
    stage_ = Stage::text;
    textBytes_ = 0;
    afterBlock_ = 0;
    quote_ = 0;
    query_ = false;
    digitsLeft_ = 0;
    blockLeft_ = 0;
}

// Leaves blockLeft_ and the counters alone: the skipping stage still needs blockLeft_, and
// forgetMessage() clears them all at the LF.
void SocketInstrument::discard(const char* kind, const std::string& why, Stage next) {
    noteProblem(problems_, kind, why + ", message discarded");
    std::string().swap(message_);
    stage_ = next;
}

void SocketInstrument::sendOn(std::string& reply) {
    // With "#12a\r" the message and afterBlock_ are both 5 long, so the CR is block data and
    // stays; with "*IDN?\r" afterBlock_ is 0 and the CR goes.
    if (message_.size() > afterBlock_ && message_.back() == '\r') message_.pop_back();
    std::string done;
    done.swap(message_);
    // Saved first, as forgetMessage() clears query_.
    bool wanted = query_;
    forgetMessage();
    if (done.empty()) return;
    bool taken = scope_.listen(reinterpret_cast<const BYTE*>(done.data()), DWORD(done.size()), true);
    // As the bus says it of a device that takes no part, or stalls.
    const char* outcome = taken ? "" : scope_.scope().responds() ? " TIMEOUT" : " NO LISTENER";
    if (gpib::tracing()) trace("WRITE " + quoted(done) + " END" + outcome);
    // A query the scope refused has no reply: a read would be one more error on its
    // queue (Query UNTERMINATED), so the reply is read only when one waits.
    size_t waiting = wanted ? std::min(scope_.replyWaiting(), largestMessage) : 0;
    if (waiting == 0) return;
    std::string answer(waiting, '\0');
    sim::Talk talk = scope_.talk(reinterpret_cast<BYTE*>(answer.data()), DWORD(waiting));
    answer.resize(talk.count);
    if (gpib::tracing()) trace("READ " + quoted(answer) + (talk.end ? " END" : ""));
    reply += answer;
}

// Builds the length digit by digit: for "#3125" digitsLeft_ starts at 3 and blockLeft_ becomes 1,
// 12, then 125. The digits stay in message_, because the scope gets the block with its header.
void SocketInstrument::takeLengthDigit(BYTE byte) {
    message_.push_back(char(byte));
    blockLeft_ = blockLeft_ * 10 + size_t(byte - '0');
    if (--digitsLeft_ > 0) return;
    if (blockLeft_ > largestMessage - message_.size())
        discard("blocks too long", "a block of " + std::to_string(blockLeft_) + " bytes", Stage::skipping);
    else
        stage_ = Stage::blockBytes;
}

// Returns how many bytes were taken. It stops behind an LF that ends a message, even with bytes
// left, so that the reply can go out before the caller hands over the rest.
size_t SocketInstrument::input(const BYTE* bytes, size_t count, std::string& reply) {
    size_t i = 0;
    while (i < count) {
        BYTE byte = bytes[i];
        switch (stage_) {
        case Stage::blockBytes:
        case Stage::skipping: {
            // A block may be spread over several calls, with blockLeft_ holding what is still to
            // come. A length of 0 passes through here too: nothing is taken, and the current byte
            // is then looked at as text.
            size_t taken = std::min(blockLeft_, count - i);
            if (stage_ == Stage::blockBytes) message_.append(reinterpret_cast<const char*>(bytes + i), taken);
            blockLeft_ -= taken;
            i += taken;
            if (blockLeft_ > 0) continue;
            afterBlock_ = message_.size();
            stage_ = stage_ == Stage::blockBytes ? Stage::text : Stage::discarding;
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
            stage_ = Stage::text;
            break;
        case Stage::hash:
            if (byte >= '1' && byte <= '9') {
                message_.push_back(char(byte));
                digitsLeft_ = byte - '0';
                blockLeft_ = 0;
                stage_ = Stage::blockLength;
                ++i;
                continue;
            }
            stage_ = Stage::text;  // no definite-length block: the byte is text
            break;
        case Stage::text: break;
        }

        ++i;
        // The quote state is not consulted: an LF inside an open string ends the message too.
        if (byte == '\n') {
            sendOn(reply);
            return i;
        }
        if (++textBytes_ > longestLine) {
            discard("messages with too much text", "more than " + std::to_string(longestLine) + " bytes outside blocks",
                    Stage::discarding);
            continue;
        }
        if (message_.size() >= largestMessage) {
            discard("messages too long", "more than " + std::to_string(largestMessage) + " bytes", Stage::discarding);
            continue;
        }
        message_.push_back(char(byte));
        // A doubled quote closes the string and opens it again, so the state comes out right. The
        // other kind of quote is plain text inside a string.
        if (quote_) {
            if (byte == quote_) quote_ = 0;
        } else if (byte == '"' || byte == '\'') {
            quote_ = char(byte);
        } else if (byte == '#') {
            stage_ = Stage::hash;
        } else if (byte == '?') {
            query_ = true;
        }
    }
    return count;
}

void SocketInstrument::clientLeft() {
    if (midMessage()) tellProblem(problems_, "the client left in the middle of a message, dropped");
    connectionEnded(problems_);
    forgetMessage();
    scope_.clear();
}

// A message being discarded has an empty message_, so the stage must be tested as well.
bool SocketInstrument::midMessage() const { return stage_ != Stage::text || !message_.empty(); }

}  // namespace serve
