#include "driver/import/curve_decoder.h"

#include <algorithm>

#include "records/records.h"
#include "win16/memory.h"

namespace {

struct Extremes {
    LONG highest = -129;
    LONG lowest = 129;
    void take(LONG v) {
        highest = std::max(highest, v);
        lowest = std::min(lowest, v);
    }
};

// One pass over a plain curve.
Extremes extremesOf(const LONG* s, LONG n) {
    LONG highest = -129, lowest = 129;
    for (LONG i = 0; i < n; ++i) {
        highest = std::max(highest, s[i]);
        lowest = std::min(lowest, s[i]);
    }
    return {highest, lowest};
}

// The received bytes 0..n-1 are (lower, upper) pairs; the upper trace goes to
// 0..n-1 and the lower trace to n..2n-1, each level twice. With an odd n the last
// byte is a lower level without its upper partner: the lower trace ends in it and
// the upper trace repeats its last upper level (or the lone byte when there is no
// pair), so no element stays stale and neither trace takes the other's value.
void spreadEnvelope(LONG* s, LONG n, Extremes& extremes) {
    const bool unpaired = n % 2 != 0;
    const LONG paired = unpaired ? n - 1 : n;
    const LONG lone = unpaired ? s[n - 1] : 0;
    for (LONG i = 1; i < paired; i += 2) {
        LONG v = s[i - 1];
        s[n - 1 + i] = v;
        s[n + i] = v;
        extremes.take(v);
    }
    for (LONG j = 0; j < paired; j += 2) {
        LONG v = s[j + 1];
        s[j] = v;
        s[j + 1] = v;
        extremes.take(v);
    }
    if (unpaired) {
        s[2 * n - 1] = lone;
        s[n - 1] = paired > 0 ? s[n - 2] : lone;
        extremes.take(lone);
    }
}

}  // namespace

void decodeCurve(HGLOBAL result, HGLOBAL waveform, LONG yoff, double yzero, double ymult, double xincr) {
    void* record = GlobalLock(waveform);
    HGLOBAL samplesHandle = waveformRecord::sampleHandle.get(record);
    const LONG count = waveformRecord::sampleCount.get(record);
    const bool envelope = waveformRecord::envelope.get(record) != 0;
    auto* samples = static_cast<LONG*>(GlobalLock(samplesHandle));

    Extremes extremes;
    if (envelope) spreadEnvelope(samples, count / 2, extremes);
    else extremes = extremesOf(samples, count);
    GlobalUnlock(samplesHandle);
    GlobalUnlock(waveform);

    WORD levelRange = WORD(extremes.highest - extremes.lowest);
    if (levelRange == 0) levelRange = 255;
    void* fields = GlobalLock(result);
    acquisitionResult::levelRange.set(fields, levelRange);
    acquisitionResult::levelRangeScale.set(fields, double(levelRange) * ymult);
    acquisitionResult::fullScale.set(fields, ymult * 254.0);
    acquisitionResult::sampleInterval.set(fields, xincr);
    acquisitionResult::zeroLevelValue.set(fields, double(-yoff) * ymult + yzero);
    GlobalUnlock(result);
}
