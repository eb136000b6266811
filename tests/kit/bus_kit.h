// Test helpers for the bus world: talking to a simulated scope, the virtual clock,
// the GPIB library loaded as a driver loads it, and the trace as texts.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "gpib/config.h"
#include "gpib/trace.h"
#include "records/gpib.h"
#include "sim/bus.h"
#include "sim/scope.h"
#include "win16/clock.h"
#include "win16/modules.h"

namespace kit {

// A configuration line and part of the error it must give ("" for a good line).
struct ConfigurationCase {
    const char* line;
    const char* error;
};
// Each line configured in turn: a good one takes, a bad one says what is wrong.
inline void expectConfigurations(std::initializer_list<ConfigurationCase> cases) {
    for (const ConfigurationCase& c : cases) {
        const std::string error = gpib::configure(c.line);
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
        else
            EXPECT_EQ(error, "") << c.line;
    }
}

// One message to the scope with END on its last byte, then its whole reply ("" when
// it has none: then it is not read, as a controller that polls for MAV would not).
inline std::string messageReply(sim::Scope& scope, std::string_view message) {
    scope.listen(reinterpret_cast<const BYTE*>(message.data()), DWORD(message.size()), true);
    if (!scope.status().messageAvailable) return "";
    std::string reply(1 << 20, '\0');
    sim::Talk talk = scope.talk(reinterpret_cast<BYTE*>(reply.data()), DWORD(reply.size()));
    reply.resize(talk.count);
    return reply;
}

// The controller's side of a simulated bus, as the device-level library drives it:
// unaddress, then the board (at own address 0) talks and the device listens, or the
// other way round.
class BusController {
public:
    explicit BusController(sim::Bus& bus) : bus(bus) {}

    void commands(std::vector<BYTE> bytes) { bus.command(bytes.data(), DWORD(bytes.size())); }
    void addressListener(int primary, int secondary = sim::noSecondary) {
        commands({95, 63, BYTE(64 + bus.ownAddress()), BYTE(32 + primary)});
        if (secondary != sim::noSecondary) commands({BYTE(96 + secondary)});
    }
    void addressTalker(int primary, int secondary = sim::noSecondary) {
        commands({95, 63, BYTE(32 + bus.ownAddress()), BYTE(64 + primary)});
        if (secondary != sim::noSecondary) commands({BYTE(96 + secondary)});
    }
    sim::BusTransfer write(std::string_view text, bool end = true) {
        return bus.write(reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size()), end);
    }
    sim::BusTransfer read(std::string& text, DWORD count) {
        text.assign(count, '\0');
        sim::BusTransfer transfer = bus.read(reinterpret_cast<BYTE*>(text.data()), count);
        text.resize(transfer.count);
        return transfer;
    }
    // A message to the device, which is then addressed to talk.
    void ask(std::string_view message, int primary = 1, int secondary = sim::noSecondary) {
        addressListener(primary, secondary);
        write(message);
        addressTalker(primary, secondary);
    }
    // A message to the device and what one read of up to `count` bytes brings back.
    std::string query(std::string_view message, int primary = 1, int secondary = sim::noSecondary,
                      DWORD count = 1 << 20) {
        ask(message, primary, secondary);
        std::string reply;
        read(reply, count);
        return reply;
    }

    sim::Bus& bus;
};

// The virtual clock for the length of a scope. A step of 0 lets a test read the
// clock without moving it, so that only the waits it causes show.
class VirtualClock {
public:
    explicit VirtualClock(DWORD stepPerRead = 0) { win16::useVirtualClock(1000, stepPerRead); }
    ~VirtualClock() { win16::useRealClock(); }
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
};

inline std::vector<std::string> traceTexts() {
    std::vector<std::string> texts;
    for (const gpib::TraceEntry& entry : gpib::traceEntries()) texts.push_back(entry.text);
    return texts;
}

// GPIB.DLL loaded through the platform and its entries found by ordinal, freed at
// the end of the scope.
class GpibLibrary {
public:
    GpibLibrary() : instance(LoadLibrary("GPIB.DLL")) {
        if (instance < 32) return;
        entry2 = entry<gpibEntries::Entry2>(gpibEntries::ordinal2);
        entry3 = entry<gpibEntries::Entry3>(gpibEntries::ordinal3);
        entry4 = entry<gpibEntries::Entry4>(gpibEntries::ordinal4);
        entry5 = entry<gpibEntries::Entry5>(gpibEntries::ordinal5);
        entry58 = entry<gpibEntries::Entry58>(gpibEntries::ordinal58);
    }
    ~GpibLibrary() {
        if (instance >= 32) FreeLibrary(instance);
    }
    GpibLibrary(const GpibLibrary&) = delete;
    GpibLibrary& operator=(const GpibLibrary&) = delete;

    bool loaded() const { return entry2 && entry3 && entry4 && entry5 && entry58; }

    const HINSTANCE instance;
    gpibEntries::Entry2* entry2 = nullptr;
    gpibEntries::Entry3* entry3 = nullptr;
    gpibEntries::Entry4* entry4 = nullptr;
    gpibEntries::Entry5* entry5 = nullptr;
    gpibEntries::Entry58* entry58 = nullptr;

private:
    template <class F>
    F* entry(WORD ordinal) {
        return win16::procFromInstance<F>(GetProcAddress(instance, MAKEINTRESOURCE(ordinal)));
    }
};

}  // namespace kit
