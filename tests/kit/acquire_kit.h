// A bench for the import path: a build loaded as the host loads it, a simulated
// scope on GPIB0, the host's records and a services table whose waveform creation
// is recorded, all on the virtual clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gpib/config.h"
#include "gpib/trace.h"
#include "host/driver.h"
#include "host/instrument.h"
#include "host/services.h"
#include "host/waveforms.h"
#include "kit/kit.h"
#include "records/records.h"
#include "sim/scope.h"

namespace kit {

class ScopeBench : public ::testing::Test {
protected:
    explicit ScopeBench(std::string model = "kvx910") : model_(std::move(model)) {}

    void SetUp() override {
        win16::useVirtualClock(10000, 1);
        ASSERT_EQ(gpib::configure("GPIB0 sim scope=" + model_ + "@1"), "");
        build = LoadLibrary((model_ + ".so").c_str());
        ASSERT_GE(build, 32);
        services = createServicesTable();
        instrument = createInstrumentRecord(0, 1, -1);
        current = newWaveform("current");
        liveBefore = win16::memoryReport().live.size();
        gpib::clearTrace();
    }
    void TearDown() override {
        freeAllWaveforms();
        clearCreatedWaveforms();
        clearHelpRequests();
        freeInstrumentRecord(instrument);
        freeServicesTable(services);
        FreeLibrary(build);
        gpib::resetConfiguration();
        gpib::clearTrace();
        win16::clearMemoryFaults();
        win16::useRealClock();
        EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
    }

public:
    sim::Scope& scope() { return *sim::scopeAt(0, {1, sim::noSecondary}); }

protected:

    // The messages the scope received, in order ("WRITE" lines of the trace).
    static std::vector<std::string> messages() {
        std::vector<std::string> writes;
        for (const auto& entry : gpib::traceEntries())
            if (entry.text.rfind("WRITE ", 0) == 0) writes.push_back(entry.text);
        return writes;
    }
    // The byte counts of the long reads, which the trace shows as '... (N bytes)'.
    static std::vector<size_t> readSizes() {
        std::vector<size_t> sizes;
        for (const auto& entry : gpib::traceEntries()) {
            auto at = entry.text.find(" bytes");
            if (entry.text.rfind("READ ", 0) == 0 && at != std::string::npos) {
                auto start = entry.text.rfind('(', at) + 1;
                sizes.push_back(std::stoul(entry.text.substr(start, at - start)));
            }
        }
        return sizes;
    }

    DWORD acquire(HGLOBAL first) {
        auto* doTheAcquire = driverExport(build, exports::doTheAcquire);
        return doTheAcquire ? doTheAcquire(0, build, instrument, 0, 0, current, first, services) : 0;
    }

    std::vector<LONG> samplesOf(HGLOBAL waveform) {
        void* record = GlobalLock(waveform);
        HGLOBAL samples = waveformRecord::sampleHandle.get(record);
        LONG count = waveformRecord::sampleCount.get(record);
        GlobalUnlock(waveform);
        const auto* values = static_cast<const LONG*>(GlobalLock(samples));
        std::vector<LONG> copy(values, values + count);
        GlobalUnlock(samples);
        return copy;
    }

    std::string model_;
    HINSTANCE build = 0;
    HGLOBAL services = 0;
    HGLOBAL instrument = 0;
    HGLOBAL current = 0;
    size_t liveBefore = 0;
    win16::ScriptedUser user;
};

// The fixed controls of the Acquire dialog, which end in the Help button.
struct AcquireControls {
    INT16 replace, createNew, nameEdit;
};
inline AcquireControls acquireControls(INT16 helpId) {
    return {INT16(helpId - 4), INT16(helpId - 3), INT16(helpId - 2)};
}

// The Acquire dialog answered: the source, then Create New with a name or Replace, then OK.
inline win16::ScriptedUser::DialogAction chooseSource(INT16 source, std::optional<std::string> newName,
                                                      INT16 helpId = 516) {
    return [=](win16::DialogSession& dialog) {
        AcquireControls controls = acquireControls(helpId);
        EXPECT_TRUE(dialog.click(source));
        if (newName) {
            EXPECT_TRUE(dialog.click(controls.createNew));
            EXPECT_TRUE(dialog.type(controls.nameEdit, *newName));
        } else {
            EXPECT_TRUE(dialog.click(controls.replace));
        }
        EXPECT_TRUE(dialog.pressEnter());
    };
}

}  // namespace kit
