// What the benchmarks of the working exports share: the kvx910 build loaded as the
// host loads it, a simulated kvx910 on GPIB0 with the trace off, the host's records,
// all on a virtual clock whose coarse step keeps the board's one-second settling to
// a few clock reads. Everything goes with the end of the scope.
#pragma once

#include "gpib/config.h"
#include "gpib/trace.h"
#include "host/driver.h"
#include "host/instrument.h"
#include "host/services.h"
#include "host/waveforms.h"
#include "sim/scope.h"
#include "win16/windows.h"

struct ScopeBench {
    ScopeBench() {
        win16::useVirtualClock(0, 50);
        gpib::configure("GPIB0 sim scope=kvx910@1");
        gpib::setTracing(false);
        build = LoadLibrary("kvx910.so");
        services = createServicesTable();
        instrument = createInstrumentRecord(0, 1, -1);
    }
    ~ScopeBench() {
        freeAllWaveforms();
        freeInstrumentRecord(instrument);
        freeServicesTable(services);
        if (build >= 32) FreeLibrary(build);
        gpib::setTracing(true);
        gpib::resetConfiguration();
        win16::useRealClock();
    }
    ScopeBench(const ScopeBench&) = delete;
    ScopeBench& operator=(const ScopeBench&) = delete;

    sim::Scope& scope() { return *sim::scopeAt(0, {1, sim::noSecondary}); }

    HINSTANCE build = 0;
    HGLOBAL services = 0;
    HGLOBAL instrument = 0;
};
