// IEEE 488.1 command bytes: what each one means, and the addressing they leave
// behind. The simulated bus decodes with it; so can a backend in front of hardware
// that must know which device the controller addressed (an adapter that addresses
// devices itself), and so does the bus trace.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win16/types.h"

namespace gpib {

constexpr int noSecondary = -1;
constexpr int lastPrimary = 30;

struct BusAddress {
    int primary = 0;
    int secondary = noSecondary;  // 0..30, or noSecondary
};

// Who is addressed. A secondary byte completes the primary address sent just before it.
struct Addressing {
    enum class Pending { none, listener, talker };
    std::vector<BusAddress> listeners;
    std::optional<BusAddress> talker;
    Pending pending = Pending::none;
};

// What the devices must do beyond being addressed.
enum class CommandAction {
    none,
    listenerAddressed,   // a listen address, or the secondary that completes one
    listenersGoToLocal,  // GTL
    clearListeners,      // SDC
    clearAll,            // DCL
    serialPollEnable,    // SPE: the talker sends its status byte
    serialPollDisable,   // SPD
};

// Applies one command byte (bit 7 is parity and is ignored).
CommandAction applyCommand(Addressing& addressing, BYTE command);
// Interface clear: nobody is addressed any more.
void unaddressAll(Addressing& addressing);

// A device at `device` answers to `addressed` when the primaries agree and, for a
// device with a secondary address, the secondaries too; a device without one answers
// to its primary alone.
bool answersTo(BusAddress device, BusAddress addressed);
bool isListener(const Addressing& addressing, BusAddress device);
bool isTalker(const Addressing& addressing, BusAddress device);

// The mnemonic of a command byte: "UNL", "UNT", "LAD5", "TAD0", "SAD3", "GTL", ...
std::string commandMeaning(BYTE command);

}  // namespace gpib
