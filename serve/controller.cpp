#include "serve/controller.h"

#include <algorithm>
#include <vector>

#include "serve/limits.h"

namespace serve {

namespace {

constexpr BYTE goToLocal = 0x01, selectedDeviceClear = 0x04, groupExecuteTrigger = 0x08, localLockout = 0x11,
               deviceClear = 0x14, serialPollEnable = 0x18, serialPollDisable = 0x19, unlisten = 0x3F, untalk = 0x5F;
// Reads start small, as most replies are a line, and double up to a chunk with which
// a reply of the largest curve comes in a handful of reads.
constexpr size_t firstRead = size_t(4) << 10;
constexpr size_t readChunk = size_t(1) << 20;

BYTE listenAddress(int primary) { return BYTE(0x20 + primary); }
BYTE talkAddress(int primary) { return BYTE(0x40 + primary); }

// The device's primary address, and its secondary when it has one.
void appendAddress(std::vector<BYTE>& bytes, BYTE primaryByte, gpib::BusAddress device) {
    bytes.push_back(primaryByte);
    if (device.secondary != gpib::noSecondary) bytes.push_back(BYTE(0x60 + device.secondary));
}

void command(const Controller& controller, const std::vector<BYTE>& bytes) {
    controller.backend->sendCommands(bytes.data(), DWORD(bytes.size()));
}

// Unaddresses everyone, then the board talks and the device listens.
std::vector<BYTE> deviceListens(const Controller& controller, gpib::BusAddress device) {
    std::vector<BYTE> bytes{untalk, unlisten, talkAddress(controller.ownAddress)};
    appendAddress(bytes, listenAddress(device.primary), device);
    return bytes;
}

// What the listeners must do, with their addressing in one go.
void listenersDo(const Controller& controller, const std::vector<gpib::BusAddress>& devices, BYTE action) {
    std::vector<BYTE> bytes{untalk, unlisten};
    for (gpib::BusAddress device : devices) appendAddress(bytes, listenAddress(device.primary), device);
    bytes.push_back(action);
    command(controller, bytes);
}

}  // namespace

void takeControl(const Controller& controller) {
    controller.backend->interfaceClear();
    controller.backend->setRemoteEnable(true);
}

gpib::Transfer sendMessage(const Controller& controller, gpib::BusAddress device, std::string_view message,
                           bool end) {
    command(controller, deviceListens(controller, device));
    return controller.backend->write(reinterpret_cast<const BYTE*>(message.data()), DWORD(message.size()), end, 0);
}

Reply receiveReply(const Controller& controller, gpib::BusAddress device, int stop, size_t most) {
    Reply reply;
    std::string bytes;
    reply = receiveReplyInto(controller, device, stop, most, bytes);
    reply.bytes = std::move(bytes);
    return reply;
}

Reply receiveReplyInto(const Controller& controller, gpib::BusAddress device, int stop, size_t most,
                       std::string& bytes) {
    std::vector<BYTE> commands{untalk, unlisten};
    appendAddress(commands, talkAddress(device.primary), device);
    commands.push_back(listenAddress(controller.ownAddress));
    command(controller, commands);

    // Looking for a stop byte takes one byte at a time, so that what follows it stays
    // with the device.
    Reply reply;
    const size_t start = bytes.size();
    while (bytes.size() - start < most) {
        size_t have = bytes.size() - start;
        size_t want = stop == noStop ? std::min({std::max(firstRead, have), readChunk, most - have}) : 1;
        bytes.resize(start + have + want);
        gpib::Transfer transfer =
            controller.backend->read(reinterpret_cast<BYTE*>(bytes.data() + start + have), DWORD(want), 0);
        bytes.resize(start + have + transfer.count);
        reply.end = transfer.end;
        reply.outcome = transfer.outcome;
        if (transfer.outcome != gpib::Outcome::done || transfer.end || transfer.count < want) break;
        if (stop != noStop && BYTE(bytes.back()) == BYTE(stop)) break;
    }
    return reply;
}

void clearDevice(const Controller& controller, gpib::BusAddress device) {
    listenersDo(controller, {device}, selectedDeviceClear);
}

void clearAllDevices(const Controller& controller) { command(controller, {deviceClear}); }

void deviceToLocal(const Controller& controller, gpib::BusAddress device) {
    listenersDo(controller, {device}, goToLocal);
}

void triggerDevices(const Controller& controller, const std::vector<gpib::BusAddress>& devices) {
    listenersDo(controller, devices, groupExecuteTrigger);
}

void lockOutDevices(const Controller& controller) { command(controller, {localLockout}); }

std::optional<BYTE> serialPoll(const Controller& controller, gpib::BusAddress device) {
    std::vector<BYTE> bytes{untalk, unlisten, listenAddress(controller.ownAddress), serialPollEnable};
    appendAddress(bytes, talkAddress(device.primary), device);
    command(controller, bytes);
    BYTE status = 0;
    gpib::Transfer transfer = controller.backend->read(&status, 1, 0);
    command(controller, {serialPollDisable, untalk});
    if (transfer.outcome != gpib::Outcome::done || transfer.count != 1) return std::nullopt;
    return status;
}

bool serviceRequested(const Controller& controller) { return controller.backend->serviceRequested(); }

}  // namespace serve
