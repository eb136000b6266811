// CHECKCLOCKRATE and DOTHECLOCKRATE: the waveform's sample interval, checked in place
// or chosen in the Clock Rate dialog, written back with its time per division.
#include "driver/clock/clock_check.h"
#include "driver/clock/clock_state.h"
#include "driver/core/control_ids.h"
#include "driver/core/exports.h"
#include "driver/core/profile.h"
#include "driver/core/services.h"
#include "records/records.h"
#include "win16/dialogs.h"
#include "win16/memory.h"

ClockState clockState;

namespace {

HGLOBAL infoRecordOf(HGLOBAL waveform) {
    const void* record = GlobalLock(waveform);
    HGLOBAL info = waveformRecord::infoHandle.get(record);
    GlobalUnlock(waveform);
    return info;
}

double readInterval(HGLOBAL waveform) {
    HGLOBAL info = infoRecordOf(waveform);
    double interval = waveformInfo::sampleInterval.get(GlobalLock(info));
    GlobalUnlock(info);
    return interval;
}

// The interval with its time per division; DOTHECLOCKRATE also clears the rate flag.
void writeInterval(HGLOBAL waveform, double interval, bool clearRateFlag) {
    HGLOBAL info = infoRecordOf(waveform);
    void* record = GlobalLock(info);
    waveformInfo::sampleInterval.set(record, interval);
    waveformInfo::timePerDivision.set(record, interval * pointsPerDivision);
    if (clearRateFlag) waveformInfo::rateFlag.set(record, 0);
    GlobalUnlock(info);
}

}  // namespace

INT16 CHECKCLOCKRATE(HWND owner, HINSTANCE instance, WORD, HGLOBAL waveform, WORD silent, HGLOBAL servicesTable) {
    clockState.fallbackOwner = owner;
    clockState.instance = instance;
    fetchServices(servicesTable);
    // The check runs without an owner: the host's in-place check ends with a
    // runnable interval unless it is silent.
    double interval = clockCheck(0, readInterval(waveform), LOBYTE(silent) != 0);
    writeInterval(waveform, interval, false);
    return interval > 0.0 ? 1 : 0;
}

INT16 DOTHECLOCKRATE(HWND owner, HINSTANCE instance, WORD, HGLOBAL waveform, HGLOBAL servicesTable) {
    fetchServices(servicesTable);
    clockState.instance = instance;
    clockState.workingInterval = readInterval(waveform);
    INT16 result = DialogBox(instance, MAKEINTRESOURCE(dialogIds::clockRate), owner, CLOCKRATEDLGPROC);
    // Cancelled, the working interval is still the one read.
    writeInterval(waveform, clockState.workingInterval, true);
    return result;
}
