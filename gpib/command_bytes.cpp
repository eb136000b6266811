#include "gpib/command_bytes.h"

#include <algorithm>

namespace gpib {

namespace {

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

struct Named {
    BYTE code;
    const char* mnemonic;
};

// The universal and addressed commands.
constexpr Named controlCommands[] = {
    {1, "GTL"},  {4, "SDC"},  {5, "PPC"},  {8, "GET"},  {9, "TCT"},
    {17, "LLO"}, {20, "DCL"}, {21, "PPU"}, {24, "SPE"}, {25, "SPD"},
};

bool isPrimary(BYTE code, BYTE base) { return code >= base && code <= base + lastPrimary; }

}  // namespace

CommandAction applyCommand(Addressing& addressing, BYTE command) {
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

void unaddressAll(Addressing& addressing) { addressing = Addressing{}; }

bool answersTo(BusAddress device, BusAddress addressed) {
    if (device.primary != addressed.primary) return false;
    return device.secondary == noSecondary || device.secondary == addressed.secondary;
}

bool isListener(const Addressing& addressing, BusAddress device) {
    return std::any_of(addressing.listeners.begin(), addressing.listeners.end(),
                       [&](BusAddress listener) { return answersTo(device, listener); });
}

bool isTalker(const Addressing& addressing, BusAddress device) {
    return addressing.talker && answersTo(device, *addressing.talker);
}

std::string commandMeaning(BYTE command) {
    BYTE code = command & 0x7F;
    if (code == unlisten) return "UNL";
    if (code == untalk) return "UNT";
    if (isPrimary(code, listenBase)) return "LAD" + std::to_string(code - listenBase);
    if (isPrimary(code, talkBase)) return "TAD" + std::to_string(code - talkBase);
    if (isPrimary(code, secondaryBase)) return "SAD" + std::to_string(code - secondaryBase);
    for (const Named& named : controlCommands)
        if (named.code == code) return named.mnemonic;
    return "?";
}

}  // namespace gpib
