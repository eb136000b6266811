// The bus as a network adapter drives it in controller mode: for each transfer it
// addresses the one device itself, through the board's backend and so its trace.
// The simulated bus answers at once or never, so no transfer here ever waits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpib/backend.h"
#include "gpib/command_bytes.h"

namespace serve {

struct Controller {
    int board = 0;  // for the trace lines
    gpib::Backend* backend = nullptr;
    WORD ownAddress = 0;
};

constexpr int noStop = -1;

struct Reply {
    std::string bytes;  // empty from receiveReplyInto
    bool end = false;  // the last byte carried END
    gpib::Outcome outcome = gpib::Outcome::done;  // of the last read
};

// Interface clear, then remote enable on, as an adapter takes the bus.
void takeControl(const Controller& controller);
gpib::Transfer sendMessage(const Controller& controller, gpib::BusAddress device, std::string_view message, bool end);
// What the device says: up to END, up to and with the byte `stop` (noStop for none),
// or until it has nothing more for now; `most` bytes at the most.
Reply receiveReply(const Controller& controller, gpib::BusAddress device, int stop, size_t most);
// The same, appended to `bytes`, which keeps its memory from one reply to the next.
Reply receiveReplyInto(const Controller& controller, gpib::BusAddress device, int stop, size_t most,
                       std::string& bytes);
void clearDevice(const Controller& controller, gpib::BusAddress device);
// Device clear of every device on the bus (DCL).
void clearAllDevices(const Controller& controller);
void deviceToLocal(const Controller& controller, gpib::BusAddress device);
// A serial poll of the device: its status byte, or nothing when no device answers.
std::optional<BYTE> serialPoll(const Controller& controller, gpib::BusAddress device);
// The SRQ line: some device on the bus requests service.
bool serviceRequested(const Controller& controller);
// Group execute trigger to these devices as listeners.
void triggerDevices(const Controller& controller, const std::vector<gpib::BusAddress>& devices);
// Local lockout (LLO), universal.
void lockOutDevices(const Controller& controller);

}  // namespace serve
