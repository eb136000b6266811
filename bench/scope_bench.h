// What the benchmarks of the working exports share: the kvx910 build loaded as the
// host loads it, a simulated kvx910 on GPIB0 with the trace off, the host's records,
// all on a virtual clock whose coarse step keeps the board's one-second settling to
// a few clock reads. Everything goes with the end of the scope.
//
// replayAfter() records one call against the simulated scope and from then on puts a
// replay of it (bench/replay_bus.h) behind GPIB0, under the library's own trace layer,
// so that what is timed is the driver and the library without the scope's work.
#pragma once

#include <memory>
#include <utility>

#include "bench/replay_bus.h"
#include "gpib/boards.h"
#include "gpib/config.h"
#include "gpib/trace.h"
#include "gpib/traced_backend.h"
#include "host/driver.h"
#include "host/instrument.h"
#include "host/services.h"
#include "host/waveforms.h"
#include "sim/backend.h"
#include "sim/scope.h"
#include "win16/windows.h"

struct ScopeBench {
    ScopeBench() {
        win16::useVirtualClock(0, 50);
        sim::registerBackend();
        gpib::configure("GPIB0 sim scope=kvx910@1");
        gpib::setTracing(false);
        build = LoadLibrary("kvx910.so");
        services = createServicesTable();
        instrument = createInstrumentRecord(0, 1, -1);
    }
    ~ScopeBench() {
        // The simulated board goes back before the configuration is reset, which
        // empties its bus.
        if (simulated_) gpib::boardBackends[0] = std::move(simulated_);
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

    // Records the call `work` makes against the simulated scope, then replays it on
    // GPIB0; false when `work` fails.
    template <typename Work>
    bool replayAfter(Work&& work) {
        auto recorder = std::make_unique<replay::Recorder>(std::move(gpib::boardBackends[0]), recording_);
        replay::Recorder& recording = *recorder;
        gpib::boardBackends[0] = std::move(recorder);
        const bool done = work();
        simulated_ = recording.release();
        auto player = std::make_unique<replay::Player>(recording_);
        player_ = player.get();
        gpib::boardBackends[0] = gpib::tracedBackend(0, std::move(player));
        return done;
    }
    // Before each replayed call, and after it whether it went as recorded.
    void rewind() {
        if (player_) player_->rewind();
    }
    bool replayed() const { return !player_ || player_->played(); }

    HINSTANCE build = 0;
    HGLOBAL services = 0;
    HGLOBAL instrument = 0;

private:
    replay::Recording recording_;
    std::unique_ptr<gpib::Backend> simulated_;
    replay::Player* player_ = nullptr;
};
