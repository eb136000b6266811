/*
 * Copies a waveform between the host's global-memory records and a plain WaveformData, in both
 * directions, and makes such data from volts. Reading narrows the LONG samples to bytes; writing
 * widens them again and lays an envelope out as one block, upper trace first. Each record is
 * locked only while its fields are copied, so no WaveformData points into the host's memory.
 */
#include "host/python/waveform_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/flows/waveform_output.h"
#include "host/scale_choice.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/memory.h"

namespace {

int8_t level(LONG sample) { return int8_t(std::clamp<LONG>(sample, -128, 127)); }

// Sixteen at a time into a block of its own, which nothing else can alias: loops
// the compiler makes vector code.
void toLevels(const LONG* samples, size_t count, int8_t* levels) {
    // 40 samples go as two blocks of 16, and the last 8 one by one below.
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        int8_t block[16];
        for (size_t k = 0; k < 16; ++k) block[k] = level(samples[i + k]);
        std::memcpy(levels + i, block, sizeof block);
    }
    for (; i < count; ++i) levels[i] = level(samples[i]);
}

}  // namespace

WaveformData waveformData(HGLOBAL waveform, HGLOBAL result) {
    // The model, start time and file volts are not in these records and keep their defaults here.
    WaveformData data;
    data.name = waveformName(waveform);
    const void* record = GlobalLock(waveform);
    HGLOBAL samplesHandle = waveformRecord::sampleHandle.get(record);
    const LONG count = waveformRecord::sampleCount.get(record);
    data.envelope = waveformRecord::envelope.get(record) != 0;
    GlobalUnlock(waveform);
    if (samplesHandle && count > 0) {
        const auto* samples = static_cast<const LONG*>(GlobalLock(samplesHandle));
        // An envelope's count covers both traces: 1000 samples are 500 upper levels followed by
        // 500 lower ones.
        const LONG points = data.envelope ? count / 2 : count;
        data.upper.resize(size_t(points));
        toLevels(samples, size_t(points), data.upper.data());
        if (data.envelope) {
            data.lower.resize(size_t(points));
            toLevels(samples + points, size_t(points), data.lower.data());
        }
        GlobalUnlock(samplesHandle);
    }
    const void* fields = GlobalLock(result);
    data.sampleInterval = acquisitionResult::sampleInterval.get(fields);
    data.fullScale = acquisitionResult::fullScale.get(fields);
    data.zeroLevelValue = acquisitionResult::zeroLevelValue.get(fields);
    GlobalUnlock(result);
    HGLOBAL info = infoRecordOf(waveform);
    const void* infoFields = GlobalLock(info);
    data.firstMarker = waveformInfo::firstMarker.get(infoFields);
    data.secondMarker = waveformInfo::secondMarker.get(infoFields);
    GlobalUnlock(info);
    return data;
}

HGLOBAL hostWaveform(const WaveformData& data) {
    HGLOBAL waveform = newWaveform(data.name);
    if (!waveform) return 0;
    std::vector<LONG> samples(data.upper.begin(), data.upper.end());
    samples.insert(samples.end(), data.lower.begin(), data.lower.end());
    if (!setSamples(waveform, samples, data.envelope)) {
        // Frees the waveform already made, so that a return of 0 leaves none behind.
        freeWaveform(waveform);
        return 0;
    }
    describeForTheHost(waveform, data.sampleInterval, data.fullScale, data.zeroLevelValue);
    HGLOBAL info = infoRecordOf(waveform);
    void* fields = GlobalLock(info);
    // Set after describeForTheHost, so that the data's markers are the ones that stand.
    waveformInfo::firstMarker.set(fields, data.firstMarker);
    waveformInfo::secondMarker.set(fields, data.secondMarker);
    GlobalUnlock(info);
    return waveform;
}

std::string levelsFromVolts(const double* volts, size_t count, double voltsPerLevel, WaveformData& data) {
    ScaleChoice choice;
    // An error returns before `data` is touched.
    if (std::string error = chooseScale(volts, count, voltsPerLevel, choice); !error.empty()) return error;
    data.upper = std::move(choice.levels);
    data.lower.clear();
    data.envelope = false;
    // 0.04 V per level gives a full scale of 10.16 V.
    data.fullScale = 254 * choice.voltsPerLevel;
    data.zeroLevelValue = choice.zeroLevelValue;
    data.firstMarker = 0;
    // Cannot go below 0, because chooseScale refuses an empty series.
    data.secondMarker = LONG(count - 1);
    return "";
}
