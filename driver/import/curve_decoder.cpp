#include "driver/import/curve_decoder.h"

#include <algorithm>
#include <cstring>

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

// One pass over a plain curve, four samples at a time (a record can hold 500000).
Extremes extremesOf(const LONG* s, LONG n) {
    using Four = LONG __attribute__((vector_size(16)));
    Four high = {-129, -129, -129, -129};
    Four low = {129, 129, 129, 129};
    LONG i = 0;
    for (; i + 4 <= n; i += 4) {
        Four x;
        std::memcpy(&x, s + i, sizeof x);
        high = high > x ? high : x;
        low = low < x ? low : x;
    }
    Extremes extremes{std::max({high[0], high[1], high[2], high[3]}), std::min({low[0], low[1], low[2], low[3]})};
    for (; i < n; ++i) extremes.take(s[i]);
    return extremes;
}

// The received bytes 0..n-1 are (lower, upper) pairs; the upper trace goes to
// 0..n-1 and the lower trace to n..2n-1, each level twice. One pass in place: a
// pair is read before its place in the upper trace is written, and the lower trace
// lies beyond everything still to be read. With an odd n the last byte is a lower
// level without its upper partner: the lower trace ends in it and the upper trace
// repeats its last upper level (or the lone byte when there is no pair), so no
// element stays stale and neither trace takes the other's value. The extremes are
// those of the received bytes, each of which lands in one trace.
void spreadEnvelope(LONG* s, LONG n) {
    using Four = LONG __attribute__((vector_size(16)));
    const bool unpaired = n % 2 != 0;
    const LONG paired = unpaired ? n - 1 : n;
    const LONG lone = unpaired ? s[n - 1] : 0;
    LONG j = 0;
    for (; j + 4 <= paired; j += 4) {
        Four received;  // lower, upper, lower, upper
        std::memcpy(&received, s + j, sizeof received);
        Four lower = __builtin_shufflevector(received, received, 0, 0, 2, 2);
        Four upper = __builtin_shufflevector(received, received, 1, 1, 3, 3);
        std::memcpy(s + n + j, &lower, sizeof lower);
        std::memcpy(s + j, &upper, sizeof upper);
    }
    for (; j < paired; j += 2) {
        LONG lower = s[j];
        LONG upper = s[j + 1];
        s[n + j] = s[n + j + 1] = lower;
        s[j] = s[j + 1] = upper;
    }
    if (unpaired) {
        s[2 * n - 1] = lone;
        s[n - 1] = paired > 0 ? s[n - 2] : lone;
    }
}

}  // namespace

void decodeCurve(HGLOBAL result, HGLOBAL waveform, LONG yoff, double yzero, double ymult, double xincr) {
    void* record = GlobalLock(waveform);
    HGLOBAL samplesHandle = waveformRecord::sampleHandle.get(record);
    const LONG count = waveformRecord::sampleCount.get(record);
    const bool envelope = waveformRecord::envelope.get(record) != 0;
    auto* samples = static_cast<LONG*>(GlobalLock(samplesHandle));

    const LONG received = envelope ? count / 2 : count;
    Extremes extremes = extremesOf(samples, received);
    if (envelope) spreadEnvelope(samples, received);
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
