#include "host/python/waveform_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/flows/waveform_output.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/memory.h"

namespace {

int8_t level(LONG sample) { return int8_t(std::clamp<LONG>(sample, -128, 127)); }

// Sixteen at a time into a block of its own, which nothing else can alias: loops
// the compiler makes vector code.
void toLevels(const LONG* samples, size_t count, int8_t* levels) {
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
    WaveformData data;
    data.name = waveformName(waveform);
    const void* record = GlobalLock(waveform);
    HGLOBAL samplesHandle = waveformRecord::sampleHandle.get(record);
    const LONG count = waveformRecord::sampleCount.get(record);
    data.envelope = waveformRecord::envelope.get(record) != 0;
    GlobalUnlock(waveform);
    if (samplesHandle && count > 0) {
        const auto* samples = static_cast<const LONG*>(GlobalLock(samplesHandle));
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
        freeWaveform(waveform);
        return 0;
    }
    describeForTheHost(waveform, data.sampleInterval, data.fullScale, data.zeroLevelValue);
    HGLOBAL info = infoRecordOf(waveform);
    void* fields = GlobalLock(info);
    waveformInfo::firstMarker.set(fields, data.firstMarker);
    waveformInfo::secondMarker.set(fields, data.secondMarker);
    GlobalUnlock(info);
    return waveform;
}

std::vector<double> scaleSteps() {
    std::vector<double> steps;
    for (double decade = 0.001; decade < 5000; decade *= 10)
        for (double factor : {2.0, 5.0, 10.0})
            if (decade * factor < 5001) steps.push_back(decade * factor / 25);
    return steps;
}

std::string levelsFromVolts(const double* volts, size_t count, double voltsPerLevel, WaveformData& data) {
    if (count == 0) return "no volts to make a waveform of";
    if (!std::all_of(volts, volts + count, [](double v) { return std::isfinite(v); }))
        return "the volts hold a value that is not a finite number";
    auto [low, high] = std::minmax_element(volts, volts + count);
    if (voltsPerLevel == 0) {
        // 252 levels leave room for a level 0 rounded to a whole level.
        const double needed = (*high - *low) / 252;
        std::vector<double> steps = scaleSteps();
        auto step = std::find_if(steps.begin(), steps.end(), [needed](double s) { return s >= needed; });
        if (step == steps.end()) return "the volts span more than the largest scale of the scope";
        voltsPerLevel = *step;
    } else if (!(voltsPerLevel > 0) || !std::isfinite(voltsPerLevel)) {
        return "volts_per_level must be a positive number";
    }
    const double zero = std::round((*high + *low) / 2 / voltsPerLevel) * voltsPerLevel;
    data.upper.resize(count);
    for (size_t i = 0; i < count; ++i) {
        double levelOf = std::round((volts[i] - zero) / voltsPerLevel);
        if (levelOf < -128 || levelOf > 127) return "the volts span more than 255 levels of volts_per_level";
        data.upper[i] = int8_t(levelOf);
    }
    data.lower.clear();
    data.envelope = false;
    data.fullScale = 254 * voltsPerLevel;
    data.zeroLevelValue = zero;
    data.firstMarker = 0;
    data.secondMarker = LONG(count - 1);
    return "";
}
