// What the commands do with a host waveform: give it the host's side of its
// records, print its summary, write it as an ISF file, a table or a plot.
#include "host/cli/waveform_output.h"

#include <cstdio>
#include <cstring>

#include "host/driver.h"
#include "host/safe_file.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/windows.h"

// The host's side of a waveform: 8-bit levels within -128..127 and the info
// record that gives them back their volts and seconds.
void describeForTheHost(HGLOBAL waveform, HGLOBAL result) {
    // The record's memory may be read only between the lock and the unlock, so the three values
    // are copied out before the lock is given back.
    const void* fields = GlobalLock(result);
    const double xincr = acquisitionResult::sampleInterval.get(fields);
    const double fullScale = acquisitionResult::fullScale.get(fields);
    const double zero = acquisitionResult::zeroLevelValue.get(fields);
    GlobalUnlock(result);
    describeForTheHost(waveform, xincr, fullScale, zero);
}

// Writes straight from the given scaling, for a waveform without a result record. The waveform
// must already carry a valid info handle, since the second half of the fields goes into that
// block.
void describeForTheHost(HGLOBAL waveform, double xincr, double fullScale, double zero) {
    void* record = GlobalLock(waveform);
    waveformRecord::levelFactor.set(record, 1.0);
    waveformRecord::upperLimit.set(record, 127);
    waveformRecord::lowerLimit.set(record, -128);
    LONG count = waveformRecord::sampleCount.get(record);
    // An envelope stores two levels for each point: 2000 samples are 1000 points, which puts the
    // second marker at 999.
    LONG points = waveformRecord::envelope.get(record) ? count / 2 : count;
    // The info record is a block of its own, reached by a handle inside the waveform record. The
    // waveform therefore stays locked until the info block is unlocked, as the handle is read from
    // it once more.
    void* info = GlobalLock(waveformRecord::infoHandle.get(record));
    waveformInfo::sampleInterval.set(info, xincr);
    // A division is 50 sample intervals: 1 us between samples gives 50 us per division.
    waveformInfo::timePerDivision.set(info, xincr * 50);
    waveformInfo::verticalSpan.set(info, fullScale);
    waveformInfo::verticalOffset.set(info, zero);
    waveformInfo::firstMarker.set(info, 0);
    // Markers are point indexes from 0, so a waveform without points gets 0 and not -1.
    waveformInfo::secondMarker.set(info, points > 0 ? points - 1 : 0);
    GlobalUnlock(waveformRecord::infoHandle.get(record));
    GlobalUnlock(waveform);
}

// Only the level range is taken from the result record; the other lines come from the view, whose
// upper vector counts points, not stored levels.
void printSummary(const std::string& source, const WaveformView& view, HGLOBAL result) {
    const void* fields = GlobalLock(result);
    WORD levelRange = acquisitionResult::levelRange.get(fields);
    GlobalUnlock(result);
    std::printf("source: %s\n", source.c_str());
    std::printf("points: %zu\n", view.upper.size());
    std::printf("envelope: %s\n", view.envelope() ? "yes" : "no");
    std::printf("sample interval: %s\n", engineering(view.sampleInterval, "s").c_str());
    std::printf("volts per level: %s\n", engineering(view.voltsPerLevel, "V").c_str());
    std::printf("value of level 0: %s\n", engineering(view.zeroLevelValue, "V").c_str());
    std::printf("level range: %u\n", unsigned(levelRange));
}

// Stops at the first file that cannot be replaced and reports only that one. An empty name stands
// for an output not asked for and is passed over.
bool outputsReplaceable(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (file.empty()) continue;
        std::string error = safe_file::checkReplaceable(file);
        if (error.empty()) continue;
        std::fprintf(stderr, "kvx: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool writeText(const std::string& file, const std::string& text) {
    std::string error = safe_file::writeFile(file, text);
    if (error.empty()) return true;
    std::fprintf(stderr, "kvx: %s\n", error.c_str());
    return false;
}

bool saveIsf(Session& session, HGLOBAL waveform, const std::string& file) {
    std::string error;
    if (saveIsfAside(session.driver, session.window, waveform, file, error)) return true;
    // A failure that comes without a text still returns false, but prints nothing here.
    if (!error.empty()) std::fprintf(stderr, "kvx: %s\n", error.c_str());
    return false;
}

ReadWaveform readIsf(Session& session, const std::string& file) {
    auto* readAsIsf = driverExport(session.driver, exports::doTheReadAsIsf);
    HGLOBAL path = textBlock(file);
    ReadWaveform read;
    if (!readAsIsf || !path) {
        std::fprintf(stderr, "kvx: this driver cannot read ISF files\n");
    } else if ((read.result = readAsIsf(session.window, session.driver, 0, 0, 0, 0, path, session.services))) {
        // The lock lasts just long enough to copy the handle; describeForTheHost then takes its
        // own lock on the same result. The result itself is not freed here but goes back to the
        // caller with the waveform.
        read.waveform = acquisitionResult::newWaveform.get(GlobalLock(read.result));
        GlobalUnlock(read.result);
        describeForTheHost(read.waveform, read.result);
    } else {
        std::fprintf(stderr, "kvx: %s is not an ISF waveform file that the driver can read\n", file.c_str());
    }
    GlobalFree(path);
    return read;
}
