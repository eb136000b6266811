// The scope as a LAN instrument on a plain socket, at an interface of the scope's own
// beside its GPIB port (sim::ScopeInterface): a message ends in LF (a CR before it is
// dropped) and goes to the scope whole, with END on its last byte; when it holds a
// query ('?' outside strings and blocks) the scope's reply goes back as it comes, once
// the scope says that one waits (this interface's MAV, read from the scope, not by a
// serial poll that would take a service request from the GPIB port's client): a
// refused query gets none, and the client reads the scope's event queue to know why.
// A definite-length block ("#<n><n digits><bytes>") outside a quoted string is taken
// by its length, whatever bytes it holds, before the next LF is looked for.
//
// A block header cut short ("#3x", "#2" before the LF) is no block: its bytes are
// text, and the scope refuses the message with an event.
//
// A message may hold largestMessage bytes and longestLine of them outside blocks. A
// message that breaks a limit is discarded with a trace line ("socket: ...",
// problems.h): a block too long is skipped by its length, anything else up to the
// next LF. A client that leaves takes its unfinished message and any reply left at
// the scope with it. Replies go out at once and what a client sends is acknowledged at
// once (listener.h), so that a write followed by a query waits for nothing.
//
// The board's trace shows the messages and replies as the bus would ("WRITE ... END",
// "READ ..."), each followed by the events it raised.
#pragma once

#include <cstddef>
#include <string>

#include "gpib/backend.h"
#include "serve/interface.h"
#include "serve/problems.h"
#include "sim/scope.h"

namespace serve {

class SocketInstrument final : public Interface {
public:
    // `board` is the scope's, for the trace; the events the scope raises come as its
    // backend's notes.
    SocketInstrument(sim::Scope& scope, int board, gpib::Backend& boardBackend);

    const char* name() const override;
    size_t input(const BYTE* bytes, size_t count, std::string& reply) override;
    void clientLeft() override;
    bool midMessage() const override;

private:
    enum class Stage {
        text,         // headers, arguments, strings
        hash,         // the byte after a '#' outside a string
        blockLength,  // the length digits of a block
        blockBytes,
        skipping,     // the bytes of a block too long to keep
        discarding,   // the rest of a bad message, up to its LF
    };

    void forgetMessage();
    void discard(const char* kind, const std::string& why, Stage next);
    void sendOn(std::string& reply);
    void takeLengthDigit(BYTE byte);
    // A trace line, then the events behind it.
    void trace(std::string text);

    sim::ScopeInterface scope_;
    int board_;
    gpib::Backend* boardBackend_;
    Problems problems_;  // of the client connected now
    Stage stage_ = Stage::text;
    std::string message_;
    size_t textBytes_ = 0;
    size_t afterBlock_ = 0;  // the message's length after its last block: a CR before that is data
    char quote_ = 0;         // the quote of the string the text is in, 0 outside
    bool query_ = false;
    int digitsLeft_ = 0;
    size_t blockLeft_ = 0;
};

}  // namespace serve
