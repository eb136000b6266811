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
    bool operator==(const BusAddress&) const = default;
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

namespace commandCodes {
constexpr BYTE goToLocal = 1;
constexpr BYTE selectedDeviceClear = 4;
constexpr BYTE deviceClear = 20;
constexpr BYTE serialPollEnable = 24;
constexpr BYTE serialPollDisable = 25;
constexpr BYTE listenBase = 32;
constexpr BYTE unlisten = 63;
constexpr BYTE talkBase = 64;
constexpr BYTE untalk = 95;
constexpr BYTE secondaryBase = 96;

inline bool isPrimary(BYTE code, BYTE base) { return code >= base && code <= base + lastPrimary; }
}  // namespace commandCodes

// Applies one command byte (bit 7 is parity and is ignored). Inline: the simulated
// bus decodes every command byte it is sent.
inline CommandAction applyCommand(Addressing& addressing, BYTE command) {
    using namespace commandCodes;
    BYTE code = command & 0x7F;
    auto pending = addressing.pending;
    addressing.pending = Addressing::Pending::none;
    if (code == unlisten) {
        addressing.listeners.clear();
    } else if (code == untalk) {
        addressing.talker.reset();
    } else if (isPrimary(code, listenBase)) {
        addressing.listeners.push_back({code - listenBase, noSecondary});
        addressing.pending = Addressing::Pending::listener;
        return CommandAction::listenerAddressed;
    } else if (isPrimary(code, talkBase)) {
        // One talker at a time: a new talk address unaddresses the old talker.
        addressing.talker = BusAddress{code - talkBase, noSecondary};
        addressing.pending = Addressing::Pending::talker;
    } else if (isPrimary(code, secondaryBase)) {
        int secondary = code - secondaryBase;
        if (pending == Addressing::Pending::talker) addressing.talker->secondary = secondary;
        if (pending == Addressing::Pending::listener) {
            addressing.listeners.back().secondary = secondary;
            return CommandAction::listenerAddressed;
        }
    } else if (code == goToLocal) {
        return CommandAction::listenersGoToLocal;
    } else if (code == selectedDeviceClear) {
        return CommandAction::clearListeners;
    } else if (code == deviceClear) {
        return CommandAction::clearAll;
    } else if (code == serialPollEnable) {
        return CommandAction::serialPollEnable;
    } else if (code == serialPollDisable) {
        return CommandAction::serialPollDisable;
    }
    return CommandAction::none;
}
// Interface clear: nobody is addressed any more.
void unaddressAll(Addressing& addressing);

// The listeners other than the board at `ownPrimary`, each once: the devices a
// backend that addresses them itself must write to.
std::vector<BusAddress> deviceListeners(const Addressing& addressing, int ownPrimary);

// A device at `device` answers to `addressed` when the primaries agree and, for a
// device with a secondary address, the secondaries too; a device without one answers
// to its primary alone. Inline: the simulated bus asks at every transfer and at
// every command byte.
inline bool answersTo(BusAddress device, BusAddress addressed) {
    if (device.primary != addressed.primary) return false;
    return device.secondary == noSecondary || device.secondary == addressed.secondary;
}

inline bool isListener(const Addressing& addressing, BusAddress device) {
    for (BusAddress listener : addressing.listeners)
        if (answersTo(device, listener)) return true;
    return false;
}

inline bool isTalker(const Addressing& addressing, BusAddress device) {
    return addressing.talker && answersTo(device, *addressing.talker);
}

// The mnemonic of a command byte: "UNL", "UNT", "LAD5", "TAD0", "SAD3", "GTL", ...
std::string commandMeaning(BYTE command);

}  // namespace gpib
