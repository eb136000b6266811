#include "sim/bus.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

std::array<Bus, busCount> buses;

}  // namespace

Bus& bus(int index) { return buses.at(size_t(index)); }

void Bus::reset(WORD ownAddress) {
    devices_.clear();
    unaddressAll(addressing_);
    ownAddress_ = ownAddress;
    remoteEnable_ = false;
    serialPolling_ = false;
}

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

bool Bus::listens(const Attached& attached) const {
    return attached.device->responds() && isListener(addressing_, attached.address);
}

bool Bus::talks(const Attached& attached) const {
    return attached.device->responds() && isTalker(addressing_, attached.address);
}

void Bus::command(const BYTE* bytes, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        CommandAction action = applyCommand(addressing_, bytes[i]);
        if (action == CommandAction::serialPollEnable) serialPolling_ = true;
        if (action == CommandAction::serialPollDisable) serialPolling_ = false;
        // Talk addresses, untalk and unlisten change only the addressing.
        if (action == CommandAction::none) continue;
        for (Attached& attached : devices_) {
            if (!attached.device->responds()) continue;
            bool listener = isListener(addressing_, attached.address);
            switch (action) {
            case CommandAction::listenerAddressed:
                // Its own listen address with remote enable on puts a device in remote.
                if (remoteEnable_ && answersTo(attached.address, addressing_.listeners.back())) attached.remote = true;
                break;
            case CommandAction::listenersGoToLocal:
                if (listener) attached.remote = false;
                break;
            case CommandAction::clearListeners:
                if (listener) attached.device->clear();
                break;
            case CommandAction::clearAll: attached.device->clear(); break;
            case CommandAction::serialPollEnable:
            case CommandAction::serialPollDisable:
            case CommandAction::none: break;
            }
        }
    }
}

BusTransfer Bus::write(const BYTE* bytes, DWORD count, bool end) {
    if (!isTalker(addressing_, {ownAddress_, noSecondary})) return {BusOutcome::notAddressed};
    std::vector<Attached*> listeners;
    for (Attached& attached : devices_)
        if (listens(attached)) listeners.push_back(&attached);
    if (listeners.empty()) return {BusOutcome::noListener};
    if (count == 0) return {};
    bool taken = true;
    for (Attached* listener : listeners) taken = listener->device->listen(bytes, count, end) && taken;
    if (!taken) return {BusOutcome::stalled};
    return {BusOutcome::done, count};
}

BusTransfer Bus::read(BYTE* buffer, DWORD count) {
    if (!isListener(addressing_, {ownAddress_, noSecondary})) return {BusOutcome::notAddressed};
    for (Attached& attached : devices_) {
        if (!talks(attached)) continue;
        if (count == 0) return {};
        if (serialPolling_) {
            buffer[0] = attached.device->serialPoll();
            return {count == 1 ? BusOutcome::done : BusOutcome::stalled, 1};
        }
        Talk talk = attached.device->talk(buffer, count);
        BusOutcome outcome = talk.count == count || talk.end ? BusOutcome::done : BusOutcome::stalled;
        return {outcome, talk.count, talk.end};
    }
    return {BusOutcome::noTalker};
}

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
