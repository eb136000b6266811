// The adapter's side of its network connection: lines end in LF or CR (CR LF is two
// ends, the empty line between them is skipped). ESC before CR, LF, ESC or '+' makes
// that byte plain data; an ESC before any other byte is itself data. A line that
// starts with two plain '+' is a "++" command (adapter_commands.h); any other line is
// a message to the device at ++addr, with the ++eos terminator and, with ++eoi 1,
// END on its last byte.
//
// A data line may hold largestMessage bytes, a command line longestLine; a longer one
// is discarded up to its end, with a trace line (problems.h). The settings belong to
// the connection: a client that leaves takes its settings and its unfinished line
// with it, and a device clear (DCL) drops what it left in the devices, so that every
// client starts from the same adapter.
#pragma once

#include <cstddef>
#include <string>

#include "serve/controller.h"

namespace serve {

// The adapter at its defaults, in front of the device at `device`.
void startAdapter(const Controller& controller, gpib::BusAddress device);
// Takes the client's bytes up to the end of the first line (all when none ends) and
// carries it out; what goes back to the client is appended to `reply`. Returns the
// count taken.
size_t adapterInput(const BYTE* bytes, size_t count, std::string& reply);
void adapterClientLeft();

}  // namespace serve
