// A simulated GPIB: the board, as controller, at its own primary address, and the
// devices on the bus. Command bytes address devices as IEEE 488.1 says; data bytes
// go to the addressed listeners, and a read takes bytes from the addressed talker.
// The board must itself be addressed: to talk for a write, to listen for a read.
// Between SPE and SPD a read takes the talker's status byte instead (a serial poll),
// and a device that requests service holds SRQ.
#pragma once

#include <memory>
#include <vector>

#include "gpib/command_bytes.h"
#include "sim/device.h"

namespace sim {

// The simulated bus decodes command bytes with the GPIB library's own decoder.
using gpib::Addressing;
using gpib::BusAddress;
using gpib::CommandAction;
using gpib::noSecondary;

constexpr int busCount = 4;

enum class BusOutcome {
    done,
    notAddressed,  // the board is not the talker (write) or not a listener (read)
    noListener,    // a write that no device listens to
    noTalker,      // a read that no device talks for
    stalled,       // a listener refused the bytes, or the talker stopped early without END
};

struct BusTransfer {
    BusOutcome outcome = BusOutcome::done;
    DWORD count = 0;   // bytes moved
    bool end = false;  // the last byte read carried END
};

class Bus {
public:
    // No devices, nobody addressed, remote enable off, the board at `ownAddress`.
    void reset(WORD ownAddress);
    Device& attach(std::unique_ptr<Device> device, BusAddress address);
    // The device attached at exactly this address, nullptr when there is none.
    Device* deviceAt(BusAddress address) const;

    WORD ownAddress() const;
    // Returns the previous address.
    WORD setOwnAddress(WORD address);

    void command(const BYTE* bytes, DWORD count);
    BusTransfer write(const BYTE* bytes, DWORD count, bool end);
    BusTransfer read(BYTE* buffer, DWORD count);
    void interfaceClear();
    // A device addressed to listen while remote enable is on goes remote; turning
    // remote enable off returns every device to local.
    void setRemoteEnable(bool on);
    bool remote(BusAddress address) const;
    const Addressing& addressing() const;
    // The SRQ line: some device requests service.
    bool serviceRequested() const;

private:
    struct Attached {
        std::unique_ptr<Device> device;
        BusAddress address;
        bool remote = false;
    };
    bool listens(const Attached& attached) const;
    bool talks(const Attached& attached) const;
    // What a command byte's action does to the devices it reaches.
    void reachDevices(CommandAction action);

    std::vector<Attached> devices_;
    Addressing addressing_;
    WORD ownAddress_ = 0;
    bool remoteEnable_ = false;
    bool serialPolling_ = false;
};

// The simulated bus behind board `index` (0..3), one per process.
Bus& bus(int index);

}  // namespace sim
