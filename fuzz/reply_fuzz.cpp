// DOTHEACQUIRE of CH1 with the kvx910 build's objects linked in, against a simulated
// scope whose preamble and curve replies the input writes. The input is the replies
// to "wfmpre:CH1:ymult?", "xincr?", "pt_fmt?", "yoff?", "acq:mode?;numenv?",
// "nr_pt?", "yzero?" and "curve?", in that order, each ended by a byte 0x01 but the
// last (the curve's, which holds any bytes); a reply the input lacks is the scope's
// own. Besides the sanitizers' own reports, every call must leave the platform as it
// found it (no block leaked or left locked, no misuse), the scope back in local, a
// failure with the host's waveform untouched, and a success with a sample block that
// matches its waveform record.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/core/exports.h"
#include "fuzz/fuzz_kit.h"
#include "gpib/config.h"
#include "gpib/trace.h"
#include "host/instrument.h"
#include "host/services.h"
#include "host/waveforms.h"
#include "records/exports.h"
#include "records/records.h"
#include "sim/backend.h"
#include "sim/bus.h"
#include "sim/scope.h"
#include "win16/clock.h"
#include "win16/modules.h"
#include "win16/windows.h"

extern "C" const ModuleDefinition win16ModuleDefinition;

namespace {

using fuzz_kit::check;
using fuzz_kit::liveHandles;
using fuzz_kit::recordBytes;

constexpr INT16 channel1 = 501;
constexpr INT16 replaceCurrent = 512;  // the kvx910's Replace Current Waveform

const char* const queries[] = {"wfmpre:CH1:ymult?", "wfmpre:CH1:xincr?", "wfmpre:CH1:pt_fmt?",
                               "wfmpre:CH1:yoff?",  "acq:mode?",         "wfmpre:CH1:nr_pt?",
                               "wfmpre:CH1:yzero?", "curve?"};
constexpr size_t replyCount = sizeof queries / sizeof *queries;

// Chooses CH1 and Replace in the Acquire dialog; cancels everything else.
class AcquiringUser : public win16::Ui {
public:
    void runDialog(win16::DialogSession& dialog) override {
        if (dialog.templateId() == 500 && dialog.click(channel1) && dialog.click(replaceCurrent) &&
            dialog.pressEnter())
            return;
        dialog.pressEscape();
    }
    INT16 messageBox(const win16::MessageBoxRequest& request) override { return win16::cancelAnswer(request.style); }
};

struct Bench {
    HINSTANCE instance;
    HGLOBAL services;
    HGLOBAL instrument;
    HGLOBAL current;
    AcquiringUser user;

    Bench() {
        win16::setLibrarySearchPath({KVX_LIBRARY_DIR});
        // The board's one-second wait and the search's waits pass on a virtual clock,
        // in steps of 50 ms a read: a wait is a few reads, not a thousand, and
        // still ends no earlier than it should.
        win16::useVirtualClock(10000, 50);
        gpib::setTracing(false);
        sim::registerBackend();
        if (!gpib::configure("GPIB0 sim scope=kvx910@1").empty()) std::abort();
        instance = win16::registerModule(win16ModuleDefinition, "kvx910-fuzz");
        services = createServicesTable();
        instrument = createInstrumentRecord(0, 1, -1);
        current = newWaveform("current");
        win16::setUi(&user);
        // A reply may announce gigabytes: beyond 16 MiB, which no seed needs, an
        // allocation fails as a full memory does, so the fuzzer reaches that path too.
        win16::failAllocationsAbove(DWORD(1) << 24);
    }
};

Bench& bench() {
    static Bench instance;
    return instance;
}

sim::Scope& scope() { return *sim::scopeAt(0, {1, sim::noSecondary}); }

void setReplies(const uint8_t* data, size_t size) {
    sim::Faults& faults = scope().faults();
    faults = sim::Faults{};
    size_t at = 0;
    for (size_t i = 0; i < replyCount && at <= size; ++i) {
        size_t end = at;
        if (i + 1 < replyCount)
            while (end < size && data[end] != 0x01) ++end;
        else
            end = size;
        faults.replyOverrides.emplace_back(queries[i], std::string(reinterpret_cast<const char*>(data) + at, end - at));
        at = end + 1;
    }
}

// A successful acquisition hangs a block on the waveform that holds its samples.
void checkWaveform(HGLOBAL waveform) {
    const void* record = GlobalLock(waveform);
    const LONG count = waveformRecord::sampleCount.get(record);
    const WORD envelope = waveformRecord::envelope.get(record);
    HGLOBAL samples = waveformRecord::sampleHandle.get(record);
    GlobalUnlock(waveform);
    check(count >= 0 && (envelope == 0 || count % 2 == 0), "a sample count that no curve gives");
    check(GlobalSize(samples) == (DWORD(count) + 5) * 4, "a sample block that does not fit its count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bench& b = bench();
    setReplies(data, size);
    // The first call makes the settings block, which stays with the instrument record.
    static const bool settled = [&] {
        DOTHEACQUIRE(0, b.instance, b.instrument, 0, 0, b.current, firstWaveform(), b.services);
        return true;
    }();
    (void)settled;
    const std::vector<HGLOBAL> baseline = liveHandles();
    const std::vector<BYTE> before = recordBytes(b.current);
    const bool heldSamples = waveformRecord::sampleHandle.get(before.data()) != 0;

    const DWORD result = DOTHEACQUIRE(0, b.instance, b.instrument, 0, 0, b.current, firstWaveform(), b.services);
    check(win16::memoryReport().lockedCount() == 0, "a block was left locked");
    check(win16::misuseRecord().empty(), "the platform recorded misuse");
    check(!sim::bus(0).remote({1, sim::noSecondary}), "the scope was left in remote");
    if (result == 0 || result == acquireCancelled) {
        check(recordBytes(b.current) == before, "a failed acquisition changed the waveform");
        check(liveHandles() == baseline, "a failed acquisition left blocks behind");
    } else {
        HGLOBAL handle = LOWORD(result);
        check(acquisitionResult::newWaveform.get(recordBytes(handle).data()) == 0, "Replace made a new waveform");
        checkWaveform(b.current);
        GlobalFree(handle);
        // The new sample block took the old one's place.
        check(liveHandles().size() == baseline.size() + (heldSamples ? 0 : 1), "the acquisition left blocks behind");
    }
    scope().clearErrors();
    win16::clearUnattendedEvents();
    return 0;
}
