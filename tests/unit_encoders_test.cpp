// The curve encoders of the kvx910 build: the byte clip, the plain block, the
// envelope block with its picks and don't-care values, the fill up to a record
// length, and the block buffer's size and failure.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver/core/choices.h"
#include "driver/core/rounding.h"
#include "driver/export/encoders.h"
#include "driver/export/export_state.h"
#include "kit/kit.h"
#include "records/records.h"

extern "C" const ModuleDefinition win16ModuleDefinition;

namespace {

constexpr double ymult = 0.004;
// With YMULT 0.004 these spans scale a host level of n to n and n / 2 scope levels.
constexpr double fullSpan = 254 * ymult;
constexpr double halfSpan = 127 * ymult;

struct Laid {
    std::vector<LONG> upper = {};  // the plain samples or the upper trace
    std::vector<LONG> lower = {};  // the lower trace, empty for a plain waveform
    double verticalSpan = fullSpan;
    double levelFactor = 1.0;
    LONG upperLimit = 127;
    LONG lowerLimit = -128;
    LONG firstMarker = 0;
    std::vector<LONG> beyond = {};  // samples in the block past sampleCount
};

class Encoders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(instance, 32);
        exportState = ExportState{};
        choices.betweenMarkers = 0;
        choices.dontCareFill = 0;
        choices.startAt = 0.0;
    }
    void TearDown() override {
        GlobalFree(exportState.blockBuffer);
        exportState.blockBuffer = 0;
        void* fields = GlobalLock(waveform.handle);
        GlobalFree(waveformRecord::sampleHandle.get(fields));
        GlobalUnlock(waveform.handle);
        win16::clearMemoryFaults();
        FreeLibrary(instance);
    }

    void lay(const Laid& wave) {
        std::vector<LONG> samples = wave.upper;
        samples.insert(samples.end(), wave.lower.begin(), wave.lower.end());
        const LONG count = LONG(samples.size());
        samples.insert(samples.end(), wave.beyond.begin(), wave.beyond.end());
        HGLOBAL block = GlobalAlloc(GHND, DWORD(samples.size() * sizeof(LONG) + 4));
        std::memcpy(GlobalLock(block), samples.data(), samples.size() * sizeof(LONG));
        GlobalUnlock(block);
        void* record = GlobalLock(waveform.handle);
        GlobalFree(waveformRecord::sampleHandle.get(record));
        waveformRecord::sampleHandle.set(record, block);
        waveformRecord::sampleCount.set(record, count);
        waveformRecord::envelope.set(record, wave.lower.empty() ? 0 : 1);
        waveformRecord::levelFactor.set(record, wave.levelFactor);
        waveformRecord::upperLimit.set(record, wave.upperLimit);
        waveformRecord::lowerLimit.set(record, wave.lowerLimit);
        GlobalUnlock(waveform.handle);
        void* fields = GlobalLock(info.handle);
        waveformInfo::verticalSpan.set(fields, wave.verticalSpan);
        waveformInfo::firstMarker.set(fields, wave.firstMarker);
        GlobalUnlock(info.handle);
    }

    DWORD plain() { return encodePlain(instance, info.handle, waveform.handle, ymult); }
    DWORD envelope() { return encodeEnvelope(instance, info.handle, waveform.handle, ymult); }

    std::string block(DWORD length) {
        const char* bytes = static_cast<const char*>(GlobalLock(exportState.blockBuffer));
        std::string copy(bytes, length);
        GlobalUnlock(exportState.blockBuffer);
        return copy;
    }
    // The data bytes of a block whose header is `header` bytes long.
    std::vector<int8_t> data(DWORD length, size_t header) {
        std::string bytes = block(length).substr(header);
        return {bytes.begin(), bytes.end()};
    }

    HINSTANCE instance = win16::registerModule(win16ModuleDefinition, "kvx910-linked-into-test");
    kit::Block waveform{waveformRecord::size};
    kit::Block info{waveformInfo::size};
    win16::ScriptedUser user;
};

TEST(ByteClip, RoundsHalvesAwayFromZeroAndLimitsToASignedByte) {
    struct Case {
        double x;
        int level;
    };
    const Case cases[] = {
        {0.49, 0},    {0.5, 1},      {-0.5, -1},   {126.5, 127}, {127.49, 127}, {127.5, 127}, {1e9, 127},
        {-127.5, -128}, {-128.49, -128}, {-128.5, -128}, {-1e9, -128}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(int(clipToByte(c.x)), c.level) << c.x;
}

// 500 points, a span of 1 V: YMULT 0.004 and levels scaled by 1/(0.004 x 254).
TEST_F(Encoders, APlainBlockIsTheHeaderAndOneScaledLevelPerPoint) {
    struct Sample {
        LONG value;
        double levelFactor;
        int level;
    };
    const Sample samples[] = {
        {100, 1.0, 98}, {127, 1.0, 125}, {-128, 1.0, -126}, {130, 1.0, 127}, {200, 1.0, 127},
        {-200, 1.0, -128}, {1, 0.5, 0}, {3, 0.5, 1}, {-3, 0.5, -1}, {64, 2.0, 126},
    };
    for (const Sample& s : samples) {
        lay({.upper = std::vector<LONG>(500, s.value), .verticalSpan = 1.0, .levelFactor = s.levelFactor});
        exportState.pointsToSend = 500;
        exportState.fillMode = 1;
        const DWORD length = plain();
        ASSERT_EQ(length, 511u);
        EXPECT_EQ(GlobalSize(exportState.blockBuffer), 514u);
        EXPECT_EQ(block(11), "CURVE #3500");
        EXPECT_EQ(data(length, 11), std::vector<int8_t>(500, int8_t(s.level))) << s.value << " x " << s.levelFactor;
        EXPECT_EQ(exportState.fillMode, 0);
        GlobalFree(exportState.blockBuffer);
        exportState.blockBuffer = 0;
    }
}

// Every level a byte can take and the values around and far beyond, at every length
// around the vector width: each byte is the byte clip of its sample times the
// scale, at unit scale and at others (the first generation's order of the scale).
TEST_F(Encoders, APlainBlockHoldsTheByteClipOfEverySampleAtEveryLength) {
    std::vector<LONG> values;
    for (LONG v = -300; v <= 300; ++v) values.push_back(v);
    for (LONG v : {32767, 32768, -32767, -32768, 40000, -40000, 0x7FFFFFFF, -0x7FFFFFFF - 1}) values.push_back(v);
    struct Scaling {
        double verticalSpan;
        double levelFactor;
    };
    const Scaling scalings[] = {{fullSpan, 1.0},
                                {1.0, 1.0},
                                {fullSpan, 0.5},
                                {halfSpan, 2.5},
                                {fullSpan, -1.0},
                                {1e6, 1.0},
                                {1e300, 1.0},
                                {1e300, -1.0},
                                {(0.5 - std::ldexp(1.0, -30)) * 254 * ymult, 1.0},
                                {std::numeric_limits<double>::infinity(), 1.0},
                                {std::numeric_limits<double>::quiet_NaN(), 1.0}};
    for (const Scaling& scaling : scalings) {
        const double scale = scaling.levelFactor * scaling.verticalSpan / ymult / 254;
        for (LONG count : {1, 15, 16, 17, 31, 32, 33, 47, 48, 49, LONG(values.size())}) {
            const std::vector<LONG> samples(values.end() - count, values.end());
            lay({.upper = samples, .verticalSpan = scaling.verticalSpan, .levelFactor = scaling.levelFactor});
            exportState.pointsToSend = count;
            const DWORD length = plain();
            const size_t header = length - size_t(count);
            const std::vector<int8_t> bytes = data(length, header);
            for (LONG k = 0; k < count; ++k)
                ASSERT_EQ(bytes[size_t(k)], clipToByte(samples[size_t(k)] * scale))
                    << scaling.verticalSpan << " x " << scaling.levelFactor << ", " << count << " at " << k;
            GlobalFree(exportState.blockBuffer);
            exportState.blockBuffer = 0;
        }
    }
}

TEST_F(Encoders, APlainBlockBetweenMarkersStartsAtTheFirstMarker) {
    std::vector<LONG> samples(100);
    for (LONG i = 0; i < 100; ++i) samples[size_t(i)] = i;
    lay({.upper = samples, .firstMarker = 40});
    choices.betweenMarkers = 1;
    exportState.pointsToSend = 60;
    ASSERT_EQ(plain(), 70u);
    EXPECT_EQ(block(10), "CURVE #260");
    std::vector<int8_t> expected(samples.begin() + 40, samples.end());
    EXPECT_EQ(data(70, 10), expected);
}

// A million points need seven length digits: the block grows past its usual 14
// bytes of room instead of losing the last data byte.
TEST_F(Encoders, ABlockWithALongLengthKeepsRoomForItsHeader) {
    lay({.upper = std::vector<LONG>(1000000, -7)});
    exportState.pointsToSend = 1000000;
    const DWORD length = plain();
    ASSERT_EQ(length, 1000015u);
    EXPECT_GE(GlobalSize(exportState.blockBuffer), length);
    EXPECT_EQ(block(15), "CURVE #71000000");
    EXPECT_EQ(int(int8_t(block(length).back())), -7);
}

// Pairs (lower, upper), each of two host points; an odd count drops its last point.
TEST_F(Encoders, AnOddEnvelopeCountLosesItsLastPoint) {
    lay({.upper = {10, 12, 30, 31, 50, 40, 99}, .lower = {-10, -12, -30, -31, -40, -50, -99}});
    exportState.pointsToSend = 7;
    const DWORD length = envelope();
    ASSERT_EQ(length, 15u);
    EXPECT_EQ(exportState.pointsToSend, 6);
    EXPECT_EQ(exportState.fillMode, 0);
    EXPECT_EQ(block(9), "CURVE #16");
    EXPECT_EQ(data(length, 9), (std::vector<int8_t>{-12, 12, -31, 31, -50, 50}));
}

// The larger upper and the smaller lower sample count, whatever the sign of the
// level factor.
TEST_F(Encoders, AnEnvelopePairTakesTheOuterSamplesOfItsTwoPoints) {
    struct Case {
        double levelFactor;
        std::vector<int> bytes;  // lower, upper
    };
    const Case cases[] = {{1.0, {-20, 20}}, {-1.0, {20, -20}}, {0.5, {-10, 10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelFactor);
        lay({.upper = {10, 20}, .lower = {-10, -20}, .levelFactor = c.levelFactor});
        for (BYTE dontCare : {0, 1}) {
            choices.dontCareFill = dontCare;
            exportState.pointsToSend = 2;
            const DWORD length = envelope();
            ASSERT_EQ(length, 11u);
            const std::vector<int8_t> bytes = data(length, 9);
            EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.end()), c.bytes) << int(dontCare);
            GlobalFree(exportState.blockBuffer);
            exportState.blockBuffer = 0;
        }
    }
}

// With don't-care fill between markers the block reaches from the reference's first
// point to the smallest record length that holds Start At plus the points, full-scale
// pairs around the data.
TEST_F(Encoders, FillPutsTheDataAtStartAtInsideARecordLength) {
    struct Case {
        double startAt;
        LONG points;
        bool betweenMarkers;
        LONG recordLength;
    };
    const Case cases[] = {
        {3.0, 4, true, 500},          // an odd start: the data begins after 127, -128, 127
        {0.0, 1000, true, 1000},      // a total that is a record length already
        {1.9, 1000, true, 2500},      // 1001 points
        {74000.0, 1002, true, 75002},  // beyond every length: the block still holds it (the send refuses it)
        {3.0, 4, false, 4},           // the whole waveform is never filled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startAt);
        std::vector<LONG> upper(size_t(c.points), 20);
        std::vector<LONG> lower(size_t(c.points), -20);
        upper[0] = 21;
        lower[0] = -21;
        lay({.upper = upper, .lower = lower});
        choices.betweenMarkers = c.betweenMarkers ? 1 : 0;
        choices.dontCareFill = 1;
        choices.startAt = c.startAt;
        exportState.pointsToSend = c.points;
        const DWORD length = envelope();
        const std::string digits = std::to_string(c.recordLength);
        const size_t header = 8 + digits.size();
        ASSERT_EQ(length, header + size_t(c.recordLength));
        EXPECT_GE(GlobalSize(exportState.blockBuffer), length);
        EXPECT_EQ(block(DWORD(header)), "CURVE #" + std::to_string(digits.size()) + digits);
        EXPECT_EQ(exportState.fillMode, c.betweenMarkers ? 1 : 0);
        const std::vector<int8_t> bytes = data(length, header);
        const size_t offset = c.betweenMarkers ? size_t(c.startAt) : 0;
        std::vector<int8_t> expected;
        for (size_t i = 0; i < offset; ++i) expected.push_back(i % 2 == 0 ? 127 : -128);
        for (LONG k = 0; k < c.points / 2; ++k) {
            expected.push_back(k == 0 ? -21 : -20);
            expected.push_back(k == 0 ? 21 : 20);
        }
        for (size_t i = 0; expected.size() < size_t(c.recordLength); ++i) expected.push_back(i % 2 == 0 ? 127 : -128);
        EXPECT_EQ(bytes, expected);
        GlobalFree(exportState.blockBuffer);
        exportState.blockBuffer = 0;
    }
}

// Values at or beyond their limit next to another such value go out as full scale,
// unscaled; all others, and all values without don't-care fill, are scaled (here by
// one half).
TEST_F(Encoders, TheDontCarePicksSendLimitValuesBesideOthersAsFullScale) {
    struct Case {
        const char* name;
        std::vector<LONG> upper;
        std::vector<LONG> lower;
        BYTE dontCare;
        std::vector<int> upperBytes;
        std::vector<int> lowerBytes;
    };
    const std::vector<LONG> quiet(12, 0);
    const std::vector<LONG> upperPair = {0, 0, 0, 0, 110, 0, 110, 0, 0, 0, 0, 0};
    const std::vector<LONG> lowerPair = {0, 0, 0, 0, -110, 0, -110, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"two upper values at the limit", upperPair, quiet, 1, {0, 0, 127, 127, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"the same without don't care", upperPair, quiet, 0, {0, 0, 55, 55, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"a lone upper value at the limit", {0, 0, 0, 0, 110, 0, 0, 0, 0, 0, 0, 0}, quiet, 1, {0, 0, 55, 0, 0, 0},
         {0, 0, 0, 0, 0, 0}},
        {"two lower values at the limit", quiet, lowerPair, 1, {0, 0, 0, 0, 0, 0}, {0, 0, -128, -128, 0, 0}},
        {"the same without don't care", quiet, lowerPair, 0, {0, 0, 0, 0, 0, 0}, {0, 0, -55, -55, 0, 0}},
        {"a value beside the limit does not count", {0, 0, 0, 0, 110, 0, 99, 0, 0, 0, 0, 0}, quiet, 1,
         {0, 0, 55, 50, 0, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay({.upper = c.upper, .lower = c.lower, .verticalSpan = halfSpan, .upperLimit = 100, .lowerLimit = -100});
        choices.dontCareFill = c.dontCare;
        exportState.pointsToSend = 12;
        const DWORD length = envelope();
        ASSERT_EQ(length, 22u);
        const std::vector<int8_t> bytes = data(length, 10);
        std::vector<int> upper, lower;
        for (size_t k = 0; k < 6; ++k) {
            lower.push_back(bytes[2 * k]);
            upper.push_back(bytes[2 * k + 1]);
        }
        EXPECT_EQ(upper, c.upperBytes);
        EXPECT_EQ(lower, c.lowerBytes);
        GlobalFree(exportState.blockBuffer);
        exportState.blockBuffer = 0;
    }
}

// Under a scale other than 1 a full-scale pick and its scaled byte differ: a pick at
// full scale goes out unscaled only with don't care and beside another full-scale
// pick, and nothing stands before the first pair (a level factor of 2 here, which
// makes host level 64 a scope level 128, and a span that halves every level).
TEST_F(Encoders, AFullScalePickGoesOutUnscaledOnlyUnderDontCareBesideAnother) {
    struct Case {
        const char* name;
        std::vector<LONG> upper;
        BYTE dontCare;
        std::vector<int> upperBytes;
    };
    const Case cases[] = {
        {"the first pair at full scale, alone", {64, 0, 0, 0, 0, 0, 0, 0}, 1, {64, 0, 0, 0}},
        {"the first two pairs at full scale", {64, 0, 64, 0, 0, 0, 0, 0}, 1, {127, 127, 0, 0}},
        {"two pairs at full scale without don't care", {0, 0, 64, 0, 64, 0, 0, 0}, 0, {0, 64, 64, 0}},
        {"two pairs at full scale with don't care", {0, 0, 64, 0, 64, 0, 0, 0}, 1, {0, 127, 127, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay({.upper = c.upper, .lower = std::vector<LONG>(8, 0), .verticalSpan = halfSpan, .levelFactor = 2.0});
        choices.dontCareFill = c.dontCare;
        exportState.pointsToSend = 8;
        const DWORD length = envelope();
        ASSERT_EQ(length, 17u);
        const std::vector<int8_t> bytes = data(length, 9);
        std::vector<int> upper;
        for (size_t k = 0; k < 4; ++k) upper.push_back(bytes[2 * k + 1]);
        EXPECT_EQ(upper, c.upperBytes);
        GlobalFree(exportState.blockBuffer);
        exportState.blockBuffer = 0;
    }
}

// The picks look up to three points past the pairs they take; near the end of a half
// that look-ahead stops at the half's last sample, so the upper trace never takes a
// lower value for a neighbour and the lower trace never reads past the block.
TEST_F(Encoders, ThePicksNeverReadOutsideTheirHalf) {
    struct Case {
        const char* name;
        Laid wave;
        LONG points;
        std::vector<int> bytes;  // lower, upper of each pair
    };
    const Case cases[] = {
        {"an envelope of four points",
         {.upper = {0, 0, 127, 0}, .lower = {127, 127, 127, 127}, .verticalSpan = halfSpan},
         4,
         {64, 0, 64, 64}},
        {"a marker range ending at the last point, upper trace",
         {.upper = {0, 0, 0, 0, 0, 0, 127, 0},
          .lower = {127, 127, 127, 127, 127, 127, 127, 127},
          .verticalSpan = halfSpan,
          .firstMarker = 4},
         4,
         {64, 0, 64, 64}},
        {"a marker range ending at the last point, lower trace",
         {.upper = {0, 0, 0, 0, 0, 0, 0, 0},
          .lower = {0, 0, 0, 0, 0, 0, -128, 0},
          .verticalSpan = halfSpan,
          .firstMarker = 4,
          .beyond = {-128, -128, -128, -128}},
         4,
         {0, 0, -64, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay(c.wave);
        // Between markers the block is also filled, up to 500 points.
        const bool markers = c.wave.firstMarker > 0;
        choices.betweenMarkers = markers ? 1 : 0;
        choices.dontCareFill = 1;
        exportState.pointsToSend = c.points;
        const DWORD length = envelope();
        ASSERT_EQ(length, markers ? 511u : 13u);
        const std::vector<int8_t> bytes = data(length, markers ? 11 : 9);
        EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 4), c.bytes);
        GlobalFree(exportState.blockBuffer);
        exportState.blockBuffer = 0;
    }
}

// The picks as written down: a pair's value is the rounded larger upper (smaller
// lower) sample times the level factor; with don't care, a value at its limit beside
// a neighbour whose rounded samples reach the limit is full scale, and a full-scale
// value beside another goes out unscaled; every index is limited to the half.
std::vector<int8_t> referenceHalf(const std::vector<LONG>& half, LONG start, LONG pairs, double levelFactor,
                                  INT16 threshold, bool upper, bool dontCare, double scale) {
    const LONG last = LONG(half.size()) - 1 - start;
    auto sample = [&](LONG i) { return half[size_t(start + std::clamp<LONG>(i, 0, last))]; };
    auto level = [&](LONG i) { return roundShort(sample(i) * levelFactor); };
    auto outer = [&](INT16 a, INT16 b) { return upper ? std::max(a, b) : std::min(a, b); };
    auto atLimit = [&](INT16 v) { return upper ? v >= threshold : v <= threshold; };
    const INT16 full = upper ? 127 : -128;
    auto pick = [&](LONG k) -> INT16 {
        const LONG i = 2 * k, j = 2 * k + 1;
        const LONG a = sample(i), b = sample(j);
        const INT16 v = roundShort((upper ? std::max(a, b) : std::min(a, b)) * levelFactor);
        const INT16 limited = std::clamp<INT16>(v, -128, 127);
        if (!dontCare) return limited;
        const bool neighbours = i <= last;
        const INT16 before = neighbours ? outer(level(std::max<LONG>(i - 2, 0)), level(std::max<LONG>(i - 1, 0))) : 0;
        const INT16 after = neighbours ? outer(level(std::min(j + 1, last)), level(std::min(j + 2, last))) : 0;
        return atLimit(v) && (atLimit(before) || atLimit(after)) ? full : limited;
    };
    std::vector<int8_t> bytes;
    for (LONG k = 0; k < pairs; ++k) {
        const INT16 u = pick(k);
        const bool beside = (k > 0 && pick(k - 1) == full) || pick(k + 1) == full;
        bytes.push_back(dontCare && u == full && beside ? int8_t(full) : clipToByte(u * scale));
    }
    return bytes;
}

// Long envelopes, whose pairs go through the vector loops, against the picks as
// written down: every level, runs at and beyond the limits, both signs of the level
// factor, scales of 1, 1/2, 1/1.016, one that takes every level beyond a byte and
// one just below 1/2 (single precision would round level 1 to 1, not 0), a range
// from point 0 and one between markers.
TEST_F(Encoders, LongEnvelopesGiveThePicksAsWrittenDown) {
    struct Scaling {
        double verticalSpan;
        double levelFactor;
    };
    const double belowHalf = (0.5 - std::ldexp(1.0, -30)) * 254 * ymult;
    const Scaling scalings[] = {{fullSpan, 1.0}, {halfSpan, 1.0},  {1.0, 1.0},       {1e300, 1.0},
                                {belowHalf, 1.0}, {fullSpan, 0.5}, {fullSpan, -1.0}};
    for (const Scaling& scaling : scalings) {
        for (BYTE dontCare : {0, 1}) {
            for (LONG points : {16, 18, 30, 32, 34, 48, 64, 100, 1030, 1100}) {
                for (LONG firstMarker : {0, 5}) {
                    std::vector<LONG> upper(size_t(points) + 8), lower(size_t(points) + 8);
                    for (size_t i = 0; i < upper.size(); ++i) {
                        // runs of values at the limits among every level in -140..140
                        const bool run = (i / 5) % 4 == 1;
                        upper[i] = run ? 101 + LONG(i % 30) : LONG((i * 37) % 281) - 140;
                        lower[i] = run ? -101 - LONG(i % 30) : LONG((i * 53) % 281) - 140;
                    }
                    lay({.upper = upper,
                         .lower = lower,
                         .verticalSpan = scaling.verticalSpan,
                         .levelFactor = scaling.levelFactor,
                         .upperLimit = 100,
                         .lowerLimit = -100,
                         .firstMarker = firstMarker});
                    choices.betweenMarkers = firstMarker > 0 ? 1 : 0;
                    choices.dontCareFill = dontCare;
                    choices.startAt = 0.0;
                    exportState.pointsToSend = points;
                    const DWORD length = envelope();
                    ASSERT_GT(length, 0u);
                    // Between markers with don't care the block is filled up to a record
                    // length; the data still starts right after the header.
                    const size_t header = 8 + size_t(block(8).back() - '0');
                    const std::vector<int8_t> bytes = data(length, header);
                    const double scale = scaling.verticalSpan / 254 / ymult;
                    const std::vector<int8_t> ups =
                        referenceHalf(upper, firstMarker, points / 2, scaling.levelFactor, 100, true, dontCare, scale);
                    const std::vector<int8_t> lows =
                        referenceHalf(lower, firstMarker, points / 2, scaling.levelFactor, -100, false, dontCare, scale);
                    for (LONG k = 0; k < points / 2; ++k) {
                        ASSERT_EQ(bytes[size_t(2 * k)], lows[size_t(k)])
                            << scaling.verticalSpan << " x " << scaling.levelFactor << " dc " << int(dontCare) << " "
                            << points << " from " << firstMarker << " pair " << k;
                        ASSERT_EQ(bytes[size_t(2 * k + 1)], ups[size_t(k)])
                            << scaling.verticalSpan << " x " << scaling.levelFactor << " dc " << int(dontCare) << " "
                            << points << " from " << firstMarker << " pair " << k;
                    }
                    GlobalFree(exportState.blockBuffer);
                    exportState.blockBuffer = 0;
                }
            }
        }
    }
}

TEST_F(Encoders, ABlockThatCannotBeAllocatedIsReportedOnceAndLeavesNothing) {
    lay({.upper = std::vector<LONG>(100, 1), .lower = std::vector<LONG>(100, -1)});
    for (bool envelopeBlock : {false, true}) {
        SCOPED_TRACE(envelopeBlock ? "envelope" : "plain");
        exportState.pointsToSend = 100;
        const size_t live = win16::memoryReport().live.size();
        win16::ScriptedUser caseUser;
        caseUser.expectMessageBox(300, "Out of memory.", MB_OK | MB_TASKMODAL, IDOK);
        kit::ScriptScope script(caseUser);
        win16::failNthAllocation(1);
        EXPECT_EQ(envelopeBlock ? envelope() : plain(), 0u);
        win16::clearMemoryFaults();
        EXPECT_EQ(exportState.blockBuffer, 0);
        EXPECT_EQ(win16::memoryReport().live.size(), live);
        EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
    }
}

}  // namespace
