// The scope as a LAN instrument on a plain socket: a message ends in LF (a CR before
// it is dropped) and goes to the scope with END on its last byte; when it holds a
// query ('?' outside strings and blocks) the scope's reply goes back as it comes,
// once a serial poll says it is there (MAV): a refused query gets none, and the
// client reads the scope's event queue to know why.
// A definite-length block ("#<n><n digits><bytes>") outside a quoted string is taken
// by its length, whatever bytes it holds, before the next LF is looked for.
//
// A block header cut short ("#3x", "#2" before the LF) is no block: its bytes are
// text, and the scope refuses the message with an event.
//
// A message may hold largestMessage bytes and longestLine of them outside blocks. A
// message that breaks a limit is discarded with a trace line ("socket: ...",
// problems.h): a block too long is skipped by its length, anything else up to the
// next LF. A client that leaves takes its
// unfinished message with it. Replies go out at once and what a client sends is
// acknowledged at once (listener.h), so that a write followed by a query waits for
// nothing.
#pragma once

#include <cstddef>
#include <string>

#include "serve/controller.h"

namespace serve {

void startSocketInstrument(const Controller& controller, gpib::BusAddress device);
// Takes the client's bytes up to the end of the first message (all when none ends)
// and sends it on; the reply is appended to `reply`. Returns the count taken.
size_t socketInput(const BYTE* bytes, size_t count, std::string& reply);
void socketClientLeft();

}  // namespace serve
