// The simulated bus of a board as its backend. Options: address=N, the board's own
// primary address (default 0); scope=MODEL@P or scope=MODEL@P,S, a simulated scope of
// that model at primary address P (and secondary address S), as often as wanted.
// A transfer that cannot finish (no talker, a talker with nothing to say, a listener
// that refuses) passes the timeout on the platform clock and fails with a timeout;
// with no timeout (code 0) it fails at once, since nothing on a simulated bus can
// change while it waits.
#pragma once

#include "gpib/backend_kinds.h"

namespace gpib {

std::string checkSimOptions(const Options& options);
std::unique_ptr<Backend> makeSimBackend(int board, const Options& options);

}  // namespace gpib
