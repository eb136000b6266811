// A board behind a GPIB controller adapter that speaks the "++" command set, over TCP
// or a serial line. Options:
//   device=tcp:HOST[:PORT]  the adapter on the network (port 1234 by default), or
//   device=/dev/PATH        on a serial line (raw, 8N1); the short form is
//                           "prologix:tcp:HOST:PORT". Required.
//   baud=N                  the serial line's speed, 1200..921600, default 115200
//   address=N               the board's own primary address, default 0
//   timeout-ms=N            the longest wait for the adapter where the driver sets
//                           none: connecting, adapter commands, transfers under a board
//                           timeout of none; default 10000
//   idle-ms=N               the quiet time that ends a reply without a line feed,
//                           default 1000
//
// open() connects, or connects again after the connection failed, and sets the adapter
// up as a controller that adds nothing and reads only when asked: "++mode 1",
// "++auto 0", "++eos 3", "++eot_enable 0". It sends no "++ifc": the driver asks for
// that itself.
//
// The adapter addresses devices itself, so the command bytes are decoded here
// (gpib/command_bytes.h) to know who the driver addressed. GTL is "++loc" and SDC "++clr"
// to each device listener. The adapter has no universal device clear: DCL is "++clr"
// to every device this connection has selected.
//
// A write needs the board as talker and one device listener (else not addressed / no
// listener, as on the simulated bus; more than one listener fails). It selects the
// listener with "++addr P" ("++addr P S+96" with a secondary) and sets "++eoi 1|0" from
// END, each only when it changes, then sends the data with ESC before CR, LF, ESC and
// '+', and a line feed. An empty write sends nothing.
//
// A read needs the board as listener and a device as talker. The first read after the
// talker is addressed selects it, sets "++read_tmo_ms" from the read's timeout (at most
// 3000, when it changes) and sends "++read eoi"; the whole reply is taken into a buffer.
// Later reads, also after the same talker is addressed again, are served from that
// buffer, END on its last byte; a new message, a clear, IFC or another talker drops it.
// Once it is read, nothing more comes in that addressing (timeout at once), and no
// device talking is a timeout at once too.
//
// The end of a reply: the adapter frames nothing, so a reply ends at its first line
// feed outside an IEEE 488.2 definite-length block ("#<n><n digits><bytes>", whose bytes
// may hold any value). A reply without one ends when no byte comes for idle-ms, with
// END. A block that stops short ends when no byte comes within the read's timeout,
// without END: the read brings what came, with a timeout. No byte at all within the
// read's timeout is a timeout. A reply may be 16 MiB at the most.
//
// Between SPE and SPD (a serial poll) a read of the talker is "++spoll P" ("++spoll P
// S+96"): the adapter prints the status byte in decimal, which the read gives as its
// one byte; an answer that is no number 0..255 fails the read.
//
// IFC is "++ifc" and the board's go-to-local "++loc"; the adapter as controller drives
// REN and system control itself, so those calls succeed; the own address is only
// remembered. A connection that is refused, closed or stuck (a send that runs out) is
// given up: every call fails until an open connects again, and a trace line
// ("prologix: ...") says why.
#pragma once

#include "gpib/backend_kinds.h"

namespace gpib {

std::string checkPrologixOptions(const Options& options);
std::unique_ptr<Backend> makePrologixBackend(int board, const Options& options);

}  // namespace gpib
