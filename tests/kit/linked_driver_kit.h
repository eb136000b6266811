// Tests of the driver's bus layers that link the kvx910 build's objects into the test
// program: the build registered as a module, an instrument record laid out by hand,
// and the GPIB library and clock put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "driver/bus/gpib_binding.h"
#include "gpib/config.h"
#include "gpib/trace.h"
#include "records/records.h"
#include "win16/clock.h"
#include "win16/modules.h"

extern "C" const ModuleDefinition win16ModuleDefinition;

namespace kit {

using InstrumentRecord = std::array<BYTE, instrumentRecord::size>;

// A GPIB instrument record: board 0..3, primary address, secondary address or -1.
inline InstrumentRecord instrumentOn(int board, INT16 primary, INT16 secondary = -1) {
    InstrumentRecord record{};
    instrumentRecord::busType.set(record.data(), 1);
    instrumentRecord::boardCode.set(record.data(), INT16(-1 - board));
    instrumentRecord::primaryAddress.set(record.data(), primary);
    instrumentRecord::secondaryAddress.set(record.data(), secondary);
    return record;
}

class LinkedDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The board's one-second wait passes on a clock that moves as it is read.
        win16::useVirtualClock(5000, 1);
        ASSERT_GE(instance, 32);
    }
    void TearDown() override {
        FreeLibrary(instance);
        // A board the library does not know lets this build unload it.
        findBoard("GPIB9");
        gpib::resetConfiguration();
        gpib::clearTrace();
        win16::useRealClock();
    }

    HINSTANCE instance = win16::registerModule(win16ModuleDefinition, "kvx910-linked-into-test");
};

}  // namespace kit
