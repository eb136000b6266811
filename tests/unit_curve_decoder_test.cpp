// The end of an import: the levels stored as they arrive (plain, or envelope pairs
// spread into the host's two-trace layout), their extremes, and the scaling that the
// curve decoder writes into the acquisition result record.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "driver/import/curve_decoder.h"
#include "driver/import/levels.h"
#include "kit/kit.h"
#include "records/records.h"

namespace {

struct Decoded {
    std::vector<LONG> samples;
    WORD levelRange;
    double levelRangeScale, fullScale, zeroLevelValue, sampleInterval;
};

// Stores the received levels as the import paths do, in chunks of `chunk` bytes,
// and decodes them.
Decoded decode(const std::vector<LONG>& received, LONG sampleCount, bool envelope, LONG yoff = 0, double yzero = 0,
               double ymult = 1, double xincr = 1e-6, DWORD chunk = 15000) {
    HGLOBAL samples = GlobalAlloc(GHND, DWORD(sampleCount + 5) * 4);
    std::vector<BYTE> bytes(received.begin(), received.end());
    CurveSamples curve{static_cast<LONG*>(GlobalLock(samples)), DWORD(envelope ? sampleCount / 2 : sampleCount),
                       envelope};
    for (DWORD done = 0; done < bytes.size(); done += chunk)
        storeLevels(curve, bytes.data() + done, done, std::min<DWORD>(chunk, DWORD(bytes.size()) - done));
    finishLevels(curve);
    GlobalUnlock(samples);
    HGLOBAL result = GlobalAlloc(GHND, acquisitionResult::size);

    decodeCurve(result, curve.extremes, yoff, yzero, ymult, xincr);

    Decoded decoded;
    const auto* values = static_cast<const LONG*>(GlobalLock(samples));
    decoded.samples.assign(values, values + sampleCount + 5);
    GlobalUnlock(samples);
    const void* fields = GlobalLock(result);
    decoded.levelRange = acquisitionResult::levelRange.get(fields);
    decoded.levelRangeScale = acquisitionResult::levelRangeScale.get(fields);
    decoded.fullScale = acquisitionResult::fullScale.get(fields);
    decoded.zeroLevelValue = acquisitionResult::zeroLevelValue.get(fields);
    decoded.sampleInterval = acquisitionResult::sampleInterval.get(fields);
    EXPECT_EQ(acquisitionResult::newWaveform.get(fields), 0);
    GlobalUnlock(result);
    EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
    GlobalFree(result);
    GlobalFree(samples);
    return decoded;
}

TEST(CurveDecoder, PlainCurvesGiveTheirLevelRangeAndScaling) {
    struct Case {
        std::vector<LONG> levels;
        WORD levelRange;
    };
    std::vector<LONG> full(256);
    std::iota(full.begin(), full.end(), -128);
    const Case cases[] = {
        {{-20, 35, 0, 7}, 55},
        {{4, 4, 4}, 255},  // all equal
        {full, 255},       // -128..127
        {{}, WORD(-258)},  // no samples: the extremes keep their starting values
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.levels, LONG(c.levels.size()), false, 0, 0.0, 0.004, 2e-9);
        EXPECT_EQ(d.levelRange, c.levelRange);
        EXPECT_DOUBLE_EQ(d.levelRangeScale, c.levelRange * 0.004);
        EXPECT_DOUBLE_EQ(d.fullScale, 254 * 0.004);
        EXPECT_EQ(d.sampleInterval, 2e-9);
        EXPECT_EQ(std::vector<LONG>(d.samples.begin(), d.samples.begin() + LONG(c.levels.size())), c.levels);
    }
}

TEST(CurveDecoder, ZeroLevelValueIsYzeroLessYoffLevels) {
    EXPECT_DOUBLE_EQ(decode({1, 2}, 2, false, 10, 1.0, 0.5).zeroLevelValue, -4.0);
    EXPECT_DOUBLE_EQ(decode({1, 2}, 2, false, -32767, 0.0, 0.5).zeroLevelValue, 16383.5);
}

TEST(CurveDecoder, EnvelopePairsSpreadIntoUpperThenLowerTrace) {
    Decoded d = decode({1, 9, 2, 8, 3, 7, 4, 6}, 16, true);
    EXPECT_EQ(std::vector<LONG>(d.samples.begin(), d.samples.begin() + 16),
              (std::vector<LONG>{9, 9, 8, 8, 7, 7, 6, 6, 1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(d.levelRange, 8);
}

// Half a pair is no level: the last point repeats the last pair in both traces, and
// the range is that of the pairs. An odd-point envelope file leaves 0 where the
// missing byte would be, which must not widen the range.
TEST(CurveDecoder, AnUnpairedLastByteIsNoLevel) {
    struct Case {
        std::vector<LONG> received;
        std::vector<LONG> spread;
        WORD levelRange;
    };
    const Case cases[] = {
        {{1, 9, 2, 8, 3}, {9, 9, 8, 8, 8, 1, 1, 2, 2, 2}, 8},
        {{11, 19, 12, 18, 0}, {19, 19, 18, 18, 18, 11, 11, 12, 12, 12}, 8},
        {{-30, -20, -40}, {-20, -20, -20, -30, -30, -30}, 10},
        // no pair at all: no level, as in a waveform of no points
        {{-5}, {0, 0}, WORD(-129 - 129)},
    };
    for (const Case& c : cases) {
        LONG n = LONG(c.received.size());
        Decoded d = decode(c.received, 2 * n, true);
        EXPECT_EQ(std::vector<LONG>(d.samples.begin(), d.samples.begin() + 2 * n), c.spread);
        EXPECT_EQ(std::vector<LONG>(d.samples.begin() + 2 * n, d.samples.end()), std::vector<LONG>(5, 0));
        EXPECT_EQ(d.levelRange, c.levelRange);
    }
}

TEST(CurveDecoder, SpreadsALargeEnvelopeAsItArrives) {
    const LONG n = 500000;
    std::vector<LONG> received(n);
    for (LONG i = 0; i < n; ++i) received[i] = i % 2 ? (i / 2) % 100 : -((i / 2) % 100);
    // Chunks of an odd length start every other chunk inside a pair.
    for (DWORD chunk : {15000u, 14999u}) {
        Decoded d = decode(received, 2 * n, true, 0, 0, 1, 1e-6, chunk);
        for (LONG k : {LONG(0), LONG(7499), LONG(7500), LONG(12345), n / 2 - 1}) {
            EXPECT_EQ(d.samples[2 * k], received[2 * k + 1]) << chunk << " " << k;
            EXPECT_EQ(d.samples[2 * k + 1], received[2 * k + 1]) << chunk << " " << k;
            EXPECT_EQ(d.samples[n + 2 * k], received[2 * k]) << chunk << " " << k;
            EXPECT_EQ(d.samples[n + 2 * k + 1], received[2 * k]) << chunk << " " << k;
        }
        EXPECT_EQ(d.levelRange, 198);
    }
}

}  // namespace
