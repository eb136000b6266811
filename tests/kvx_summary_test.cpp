// The summary of an acquired waveform, read from the host's records in place, is
// the summary of its view: the points, whether it is an envelope, the extreme
// levels of both traces and the scaling.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/cli/summary.h"
#include "host/waveform_view.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/memory.h"

namespace {

// For an envelope, lowest and highest are taken over both traces together. With no samples they
// are placeholders that are not compared.
struct Case {
    const char* what;
    std::vector<LONG> samples;  // an envelope's upper trace, then its lower
    bool envelope;
    long lowest, highest;
};

TEST(KvxSummary, ARecordReadInPlaceSaysWhatItsViewSays) {
    // In the second case 3 points have 4, 9, 6 above and -2, -11, 1 below, so the extremes are -11
    // and 9. The third has its highest level, 40, in the lower trace, which a search of the upper
    // trace alone would miss.
    const Case cases[] = {
        {"plain", {3, -7, 12, 0, 5}, false, -7, 12},
        {"envelope, the lowest in the lower trace", {4, 9, 6, -2, -11, 1}, true, -11, 9},
        {"envelope, the highest in the lower trace", {1, 2, 3, 0, 40, -5}, true, -5, 40},
        {"one point", {-128}, false, -128, -128},
        {"no samples", {}, false, 0, 0},
    };
    HGLOBAL result = GlobalAlloc(GHND, acquisitionResult::size);
    void* fields = GlobalLock(result);
    acquisitionResult::sampleInterval.set(fields, 2e-6);
    // 2.54 is 254 times the 0.01 volts per level expected below.
    acquisitionResult::fullScale.set(fields, 2.54);
    acquisitionResult::zeroLevelValue.set(fields, -0.5);
    GlobalUnlock(result);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HGLOBAL waveform = newWaveform("summed");
        // The block is five samples longer than the data, and GHND fills the rest with zeros. A
        // reader that went by the block's size would report 0 as the highest level of the single
        // point -128.
        HGLOBAL block = GlobalAlloc(GHND, DWORD((c.samples.size() + 5) * sizeof(LONG)));
        void* samples = GlobalLock(block);
        // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
        if (!c.samples.empty()) std::memcpy(samples, c.samples.data(), c.samples.size() * sizeof(LONG));
        GlobalUnlock(block);
        void* record = GlobalLock(waveform);
        waveformRecord::sampleHandle.set(record, block);
        // The count covers both traces of an envelope: 6 samples make 3 points.
        waveformRecord::sampleCount.set(record, LONG(c.samples.size()));
        waveformRecord::envelope.set(record, c.envelope ? 1 : 0);
        GlobalUnlock(waveform);

        const WaveformSummary inPlace = summarize(waveform, result);
        const WaveformSummary viewed = summarize(viewOf(waveform, result));
        const size_t points = c.envelope ? c.samples.size() / 2 : c.samples.size();
        for (const WaveformSummary& s : {inPlace, viewed}) {
            EXPECT_EQ(s.points, points);
            EXPECT_EQ(s.envelope, c.envelope);
            if (points > 0) {
                EXPECT_EQ(s.lowestLevel, c.lowest);
                EXPECT_EQ(s.highestLevel, c.highest);
            }
            EXPECT_DOUBLE_EQ(s.sampleInterval, 2e-6);
            EXPECT_DOUBLE_EQ(s.voltsPerLevel, 0.01);
            EXPECT_DOUBLE_EQ(s.zeroLevelValue, -0.5);
        }
        EXPECT_EQ(summaryText(inPlace), summaryText(viewed));
        freeWaveform(waveform);
    }
    GlobalFree(result);
}

}  // namespace
