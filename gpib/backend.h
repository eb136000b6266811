// What stands behind a board: the seam between the GPIB library's entries and a bus.
// One in front of hardware (a GPIB card's own user library, an adapter over TCP or a
// serial line) and the simulated bus implement the same calls.
#pragma once

#include <string>
#include <vector>

#include "win16/types.h"

namespace gpib {

enum class Outcome {
    done,
    timeout,       // the wait for the other side ran out
    noListener,    // a write that no device listens to
    notAddressed,  // the board is not the talker (write) or not a listener (read)
    failed,        // the backend itself failed
};

struct Transfer {
    Outcome outcome = Outcome::done;
    DWORD count = 0;   // bytes moved, also when the transfer failed half-way
    bool end = false;  // a read that ended with END
};

class Backend {
public:
    virtual ~Backend() = default;
    // A caller looks the board up by its name: a backend in front of hardware reaches
    // it here (opens the library's board, connects to the adapter).
    virtual Outcome open() { return Outcome::done; }
    // Bytes sent with attention asserted.
    virtual Transfer sendCommands(const BYTE* bytes, DWORD count) = 0;
    // `timeoutMicroseconds` 0 waits as long as it takes.
    virtual Transfer write(const BYTE* bytes, DWORD count, bool end, DWORD timeoutMicroseconds) = 0;
    // Up to `count` bytes or END, whichever comes first.
    virtual Transfer read(BYTE* buffer, DWORD count, DWORD timeoutMicroseconds) = 0;
    virtual Outcome setOwnAddress(WORD address, WORD& previous) = 0;
    virtual Outcome setSystemController(bool on) = 0;
    virtual Outcome setRemoteEnable(bool on) = 0;
    virtual Outcome interfaceClear() = 0;
    // The board's own return to local; the devices stay as they are.
    virtual Outcome goToLocal() = 0;
    // The SRQ line; false where the backend cannot see it.
    virtual bool serviceRequested() { return false; }
    // What happened behind the board during the last call that the trace shows after
    // that call's own line (the events a simulated device raised); taken once.
    virtual std::vector<std::string> takeNotes() { return {}; }
    // What stands behind the board beyond its configuration line, for a person: the
    // library and device file of a card; "" where there is nothing more to say.
    virtual std::string description() { return ""; }
};

}  // namespace gpib
