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

using Four = LONG __attribute__((vector_size(16)));

// The extremes of each of four lanes, four samples at a time (a record can hold
// 500000).
struct FourExtremes {
    Four high = {-129, -129, -129, -129};
    Four low = {129, 129, 129, 129};
    void take(Four x) {
        high = high > x ? high : x;
        low = low < x ? low : x;
    }
    Extremes lanes() const {
        return {std::max({high[0], high[1], high[2], high[3]}), std::min({low[0], low[1], low[2], low[3]})};
    }
};

// One pass over a plain curve.
Extremes extremesOf(const LONG* s, LONG n) {
    FourExtremes four;
    LONG i = 0;
    for (; i + 4 <= n; i += 4) {
        Four x;
        std::memcpy(&x, s + i, sizeof x);
        four.take(x);
    }
    Extremes extremes = four.lanes();
    for (; i < n; ++i) extremes.take(s[i]);
    return extremes;
}

// The received bytes 0..n-1 are (lower, upper) pairs; the upper trace goes to
// 0..n-1 and the lower trace to n..2n-1, each level twice. One pass in place: a
// pair is read before its place in the upper trace is written, and the lower trace
// lies beyond everything still to be read. With an odd n the last byte is half a
// pair (an odd-point envelope file does not even hold it): it is no level. The last
// point repeats the last pair in both traces, and without any pair both traces stay
// 0 with no level found. The extremes are those of the pairs, taken in the same
// pass, which saves reading the curve twice.
Extremes spreadEnvelope(LONG* s, LONG n) {
    const bool unpaired = n % 2 != 0;
    const LONG paired = unpaired ? n - 1 : n;
    FourExtremes four;
    LONG j = 0;
    for (; j + 4 <= paired; j += 4) {
        Four received;  // lower, upper, lower, upper
        std::memcpy(&received, s + j, sizeof received);
        four.take(received);
        Four lower = __builtin_shufflevector(received, received, 0, 0, 2, 2);
        Four upper = __builtin_shufflevector(received, received, 1, 1, 3, 3);
        std::memcpy(s + n + j, &lower, sizeof lower);
        std::memcpy(s + j, &upper, sizeof upper);
    }
    Extremes extremes = four.lanes();
    for (; j < paired; j += 2) {
        LONG lower = s[j];
        LONG upper = s[j + 1];
        extremes.take(lower);
        extremes.take(upper);
        s[n + j] = s[n + j + 1] = lower;
        s[j] = s[j + 1] = upper;
    }
    if (unpaired) {
        s[n - 1] = paired > 0 ? s[n - 2] : 0;
        s[2 * n - 1] = paired > 0 ? s[2 * n - 2] : 0;
    }
    return extremes;
}

}  // namespace

void decodeCurve(HGLOBAL result, HGLOBAL waveform, LONG yoff, double yzero, double ymult, double xincr) {
    void* record = GlobalLock(waveform);
    HGLOBAL samplesHandle = waveformRecord::sampleHandle.get(record);
    const LONG count = waveformRecord::sampleCount.get(record);
    const bool envelope = waveformRecord::envelope.get(record) != 0;
    auto* samples = static_cast<LONG*>(GlobalLock(samplesHandle));

    const LONG received = envelope ? count / 2 : count;
    const Extremes extremes = envelope ? spreadEnvelope(samples, received) : extremesOf(samples, received);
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
