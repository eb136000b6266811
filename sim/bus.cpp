/*
 * Keeps the simulated buses of the process and moves commands and data between a board and the
 * devices attached to its bus. command() turns bytes into addressing and into effects on devices;
 * write() and read() then use that addressing to find the listeners or the talker, and report how
 * far the transfer got instead of waiting. Remote enable and the serial poll mode also last
 * between calls, so the order of commands and transfers decides what a transfer does.
 */
#include "sim/bus.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

std::array<Bus, busCount> buses;

}  // namespace

// An index outside the array, a negative one included, makes at() throw std::out_of_range.
Bus& bus(int index) { return buses.at(size_t(index)); }

void Bus::reset(WORD ownAddress) {
    devices_.clear();
    unaddressAll(addressing_);
    ownAddress_ = ownAddress;
    remoteEnable_ = false;
    serialPolling_ = false;
}

// The reference stays valid while more devices are attached, since a growing vector moves only the
// owning pointers; reset() destroys the device. Of two devices at one address, deviceAt() finds
// the one attached first, while write() reaches both if they respond.
Device& Bus::attach(std::unique_ptr<Device> device, BusAddress address) {
    devices_.push_back({std::move(device), address});
    return *devices_.back().device;
}

Device* Bus::deviceAt(BusAddress address) const {
    for (const Attached& attached : devices_)
        if (attached.address.primary == address.primary && attached.address.secondary == address.secondary)
            return attached.device.get();
    return nullptr;
}

WORD Bus::ownAddress() const { return ownAddress_; }

WORD Bus::setOwnAddress(WORD address) {
    WORD previous = ownAddress_;
    ownAddress_ = address;
    return previous;
}

// The addressing first: it is at hand, and only an addressed device is asked.
bool Bus::listens(const Attached& attached) const {
    return isListener(addressing_, attached.address) && attached.device->responds();
}

bool Bus::talks(const Attached& attached) const {
    return isTalker(addressing_, attached.address) && attached.device->responds();
}

void Bus::command(const BYTE* bytes, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        // The addressing changes before any device is reached, because reachDevices() takes the
        // last listener in it as the one just addressed.
        CommandAction action = applyCommand(addressing_, bytes[i]);
        switch (action) {
        // Addresses, untalk and unlisten change only the addressing, and a listen
        // address changes a device only while remote enable is on.
        case CommandAction::none: break;
        case CommandAction::serialPollEnable: serialPolling_ = true; break;
        case CommandAction::serialPollDisable: serialPolling_ = false; break;
        case CommandAction::listenerAddressed:
            if (remoteEnable_) reachDevices(action);
            break;
        case CommandAction::listenersGoToLocal:
        case CommandAction::clearListeners:
        case CommandAction::clearAll: reachDevices(action); break;
        }
    }
}

void Bus::reachDevices(CommandAction action) {
    for (Attached& attached : devices_) {
        if (action == CommandAction::listenerAddressed) {
            // Its own listen address with remote enable on puts a device in remote; one
            // in remote already need not be asked whether it responds.
            if (!attached.remote && answersTo(attached.address, addressing_.listeners.back()) &&
                attached.device->responds())
                attached.remote = true;
            continue;
        }
        if (!attached.device->responds()) continue;
        switch (action) {
        case CommandAction::listenersGoToLocal:
            // Remote enable stays on, so the next listen address puts the device back in remote.
            if (isListener(addressing_, attached.address)) attached.remote = false;
            break;
        case CommandAction::clearListeners:
            if (isListener(addressing_, attached.address)) attached.device->clear();
            break;
        case CommandAction::clearAll: attached.device->clear(); break;
        case CommandAction::listenerAddressed:
        case CommandAction::serialPollEnable:
        case CommandAction::serialPollDisable:
        case CommandAction::none: break;
        }
    }
}

BusTransfer Bus::write(const BYTE* bytes, DWORD count, bool end) {
    if (!isTalker(addressing_, {ownAddress_, noSecondary})) return {BusOutcome::notAddressed};
    // Taking bytes changes neither the addressing nor whether a device responds, so
    // the listeners are found and given the bytes in one pass.
    bool listened = false;
    bool taken = true;
    for (Attached& attached : devices_) {
        if (!listens(attached)) continue;
        listened = true;
        // An empty write only finds out whether somebody listens; no device gets a listen() call.
        if (count == 0) break;
        // The call stands before && so that a refusal by one listener does not keep the bytes from
        // the next. A single refusal stalls the whole write with a count of 0, even where other
        // listeners took the bytes.
        taken = attached.device->listen(bytes, count, end) && taken;
    }
    if (!listened) return {BusOutcome::noListener};
    if (count == 0) return {BusOutcome::done};
    if (!taken) return {BusOutcome::stalled};
    return {BusOutcome::done, count};
}

BusTransfer Bus::read(BYTE* buffer, DWORD count) {
    if (!isListener(addressing_, {ownAddress_, noSecondary})) return {BusOutcome::notAddressed};
    for (Attached& attached : devices_) {
        if (!talks(attached)) continue;
        if (count == 0) return {BusOutcome::done};
        // A poll yields one status byte, so a read of 4 stores one byte and stalls with a count of
        // 1.
        if (serialPolling_) {
            buffer[0] = attached.device->serialPoll();
            return {count == 1 ? BusOutcome::done : BusOutcome::stalled, 1};
        }
        Talk talk = attached.device->talk(buffer, count);
        // Asked for 100 bytes, a talker that gives 40 with END is done; 40 without END is a stall,
        // still with a count of 40 so that the caller knows what arrived.
        BusOutcome outcome = talk.count == count || talk.end ? BusOutcome::done : BusOutcome::stalled;
        return {outcome, talk.count, talk.end};
    }
    return {BusOutcome::noTalker};
}

// Devices keep their input, output and remote state, and remote enable stays as it was.
void Bus::interfaceClear() {
    unaddressAll(addressing_);
    serialPolling_ = false;
}

bool Bus::serviceRequested() const {
    return std::any_of(devices_.begin(), devices_.end(), [](const Attached& attached) {
        return attached.device->responds() && attached.device->requestsService();
    });
}

void Bus::setRemoteEnable(bool on) {
    remoteEnable_ = on;
    // Turning it on moves no device by itself: one that is already listening goes remote only when
    // its listen address is sent again.
    if (on) return;
    for (Attached& attached : devices_) attached.remote = false;
}

bool Bus::remote(BusAddress address) const {
    for (const Attached& attached : devices_)
        if (attached.address.primary == address.primary && attached.address.secondary == address.secondary)
            return attached.remote;
    return false;
}

const Addressing& Bus::addressing() const { return addressing_; }

}  // namespace sim
