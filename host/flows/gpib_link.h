// A message to an instrument and its reply through the GPIB library, as an
// interactive GPIB terminal sends them, on a board set up as the driver sets it up:
// for kvx query and write, and for asking a scope its identification.
#pragma once

#include <string>

#include "records/gpib.h"
#include "records/records.h"
#include "win16/types.h"

class GpibLink {
public:
    GpibLink() = default;
    ~GpibLink();
    GpibLink(const GpibLink&) = delete;
    GpibLink& operator=(const GpibLink&) = delete;

    // The library loaded and the board found and set up: its own address, a 10 s
    // timeout, controller, remote enable, interface clear. "" once open, else why not.
    std::string open(int board);
    // "" once the message went to the device, else why not.
    std::string write(int primary, int secondary, const std::string& message);
    // The device's reply up to END, at most `longest` bytes and a chunk; "" once read, else why not.
    std::string read(int primary, int secondary, std::string& reply, size_t longest);
    // The device's status byte by a serial poll; "" once polled, else why not.
    std::string serialPoll(int primary, int secondary, BYTE& statusByte);
    // The device back at its front panel (go to local), the bus unaddressed.
    void toLocal(int primary, int secondary);
    void unaddress();

private:
    bool failed() const;
    std::string why() const;
    bool address(BYTE boardRole, BYTE deviceRole, int primary, int secondary);

    HINSTANCE module_ = 0;
    gpibEntries::Entry2* entry2_ = nullptr;
    gpibEntries::Entry3* entry3_ = nullptr;
    gpibEntries::Entry4* entry4_ = nullptr;
    gpibEntries::Entry5* entry5_ = nullptr;
    INT16 descriptor_ = -1;
    WORD ownAddress_ = 0;
    BYTE status_[gpibStatus::size] = {};
};
