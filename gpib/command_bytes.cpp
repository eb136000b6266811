/*
 * Covers the slower side of command decoding: it clears the addressing state, lists the devices a
 * transfer must reach and names command bytes for people to read. The first two work on the
 * Addressing that applyCommand builds up byte by byte.
 */
#include "gpib/command_bytes.h"

#include <algorithm>

namespace gpib {

namespace {

struct Named {
    BYTE code;
    const char* mnemonic;
};

// The universal and addressed commands.
constexpr Named controlCommands[] = {
    {1, "GTL"},  {4, "SDC"},  {5, "PPC"},  {8, "GET"},  {9, "TCT"},
    {17, "LLO"}, {20, "DCL"}, {21, "PPU"}, {24, "SPE"}, {25, "SPD"},
};

}  // namespace

// In place, so that the listeners keep their room.
void unaddressAll(Addressing& addressing) {
    addressing.listeners.clear();
    addressing.talker.reset();
    // Left set, this would let a secondary byte arriving next make applyCommand reach into the
    // emptied list or talker.
    addressing.pending = Addressing::Pending::none;
}

// Keeps first-addressed order. Equality includes the secondary, so 5 and 5 with secondary 3 both
// stay, while ownPrimary drops the board whatever its secondary.
std::vector<BusAddress> deviceListeners(const Addressing& addressing, int ownPrimary) {
    std::vector<BusAddress> devices;
    for (BusAddress listener : addressing.listeners)
        if (listener.primary != ownPrimary && std::find(devices.begin(), devices.end(), listener) == devices.end())
            devices.push_back(listener);
    return devices;
}

// Both 37 and 165 give "LAD5": bit 7 is dropped, then 37 - 32 = 5.
std::string commandMeaning(BYTE command) {
    using namespace commandCodes;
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
