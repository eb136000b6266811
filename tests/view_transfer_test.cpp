// The web view's binary trace: a long range as the lowest and highest level of each
// column, so that no extreme is lost, a short one point for point, an envelope's two
// traces side by side.
#include <gtest/gtest.h>

#include <cstring>

#include "host/view/trace_transfer.h"

namespace {

// Holds what decode() reads out of one encoded trace. With values at 0 both arrays stay empty, and
// lower is filled only when the flags hold view::twoArrays.
struct Decoded {
    uint32_t flags = 0, values = 0, points = 0, from = 0, to = 0;
    double interval = 0, perLevel = 0, zero = 0, step = 0;
    std::vector<int32_t> upper, lower;
};

Decoded decode(const std::string& bytes) {
    Decoded d;
    EXPECT_EQ(bytes.substr(0, 4), "KVXT");
    const auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
    const auto f64 = [&](size_t at) { double v; std::memcpy(&v, bytes.data() + at, 8); return v; };
    d.flags = u32(8), d.values = u32(12), d.points = u32(16), d.from = u32(20), d.to = u32(24);
    d.interval = f64(32), d.perLevel = f64(40), d.zero = f64(48), d.step = f64(56);
    // The 64-byte header is followed by 4 bytes a level, for one array or two: 1000 values in two
    // arrays make 64 + 1000 * 4 * 2 = 8064 bytes. Missing or trailing bytes fail here.
    EXPECT_EQ(bytes.size(), 64 + size_t(d.values) * 4 * (d.flags & view::twoArrays ? 2 : 1));
    if (d.values == 0) return d;
    d.upper.resize(d.values);
    std::memcpy(d.upper.data(), bytes.data() + 64, d.values * 4);
    if (d.flags & view::twoArrays) {
        d.lower.resize(d.values);
        std::memcpy(d.lower.data(), bytes.data() + 64 + d.values * 4, d.values * 4);
    }
    return d;
}

WaveformView ramp(size_t points) {
    WaveformView trace;
    // Levels climb from -50 to 49 and start again every 100 points, so both extremes of any 100
    // points in a row are known beforehand.
    for (size_t i = 0; i < points; ++i) trace.upper.push_back(LONG(i % 100) - 50);
    trace.sampleInterval = 1e-6;
    trace.voltsPerLevel = 0.02;
    trace.zeroLevelValue = 0.5;
    return trace;
}

TEST(ViewTransfer, ALongRangeKeepsEveryColumnsExtremesAndASpikeAmongAMillionPoints) {
    WaveformView trace = ramp(1000000);
    trace.upper[654321] = 127;   // one point above all others
    trace.upper[123457] = -128;  // and one below
    // A column covers 1000000 / 1000 = 1000 points, so point 654321 falls in column 654 and point
    // 123457 in column 123.
    const Decoded d = decode(view::encodeTrace(trace, 0, 1000000, 1000));
    EXPECT_EQ(d.flags, view::twoArrays | view::reducedColumns);
    EXPECT_EQ(d.values, 1000u);
    EXPECT_EQ(d.points, 1000000u);
    EXPECT_DOUBLE_EQ(d.step, 1000);
    EXPECT_DOUBLE_EQ(d.interval, 1e-6);
    EXPECT_DOUBLE_EQ(d.perLevel, 0.02);
    EXPECT_DOUBLE_EQ(d.zero, 0.5);
    EXPECT_EQ(d.upper[654], 127);
    EXPECT_EQ(d.lower[123], -128);
    EXPECT_EQ(d.upper[0], 49);
    EXPECT_EQ(d.lower[0], -50);
}

TEST(ViewTransfer, ARangeOfFewPointsGoesPointForPointAndIsKeptWithinTheRecord) {
    const WaveformView trace = ramp(1000);
    struct Case {
        uint32_t from, to, columns;
        uint32_t flags, values, first;
    };
    // Two points a column still go plainly: 200 points for 100 columns stay as they are, 201 are
    // reduced. A start beyond the 1000 points is moved to 1000, which leaves no values.
    const Case cases[] = {
        {100, 300, 100, 0, 200, 100},                                       // twice the columns: point for point
        {100, 301, 100, view::twoArrays | view::reducedColumns, 100, 100},  // one more: reduced
        {900, 5000, 800, 0, 100, 900},                                      // the end kept within the record
        {2000, 3000, 800, 0, 0, 1000},                                      // nothing left
        {0, 10, 0, view::twoArrays | view::reducedColumns, 1, 0},           // no columns taken as one
    };
    for (const Case& c : cases) {
        const Decoded d = decode(view::encodeTrace(trace, c.from, c.to, c.columns));
        EXPECT_EQ(d.flags, c.flags) << c.from << ".." << c.to;
        EXPECT_EQ(d.values, c.values) << c.from << ".." << c.to;
        EXPECT_EQ(d.from, c.first) << c.from << ".." << c.to;
        // In a reduced trace the first value is a column's highest level rather than a point of
        // the record, so only plain traces are compared.
        if (d.flags == 0 && d.values > 0) {
            EXPECT_EQ(d.upper[0], trace.upper[c.first]);
        }
    }
}

TEST(ViewTransfer, AnEmptyRecordGoesAsAHeaderAlone) {
    const Decoded d = decode(view::encodeTrace(WaveformView{}, 0, 100, 800));
    EXPECT_EQ(d.values, 0u);
    EXPECT_EQ(d.points, 0u);
}

TEST(ViewTransfer, AnEnvelopeSendsItsLowerTraceBesideTheUpper) {
    WaveformView trace = ramp(10);
    for (LONG level : trace.upper) trace.lower.push_back(level - 3);
    const Decoded d = decode(view::encodeTrace(trace, 2, 6, 100));
    // Four points fit plainly into 100 columns, so twoArrays comes from the envelope alone. The
    // range excludes its end: points 2 to 5 hold -48 to -45.
    EXPECT_EQ(d.flags, view::twoArrays);
    EXPECT_EQ(d.upper, (std::vector<int32_t>{-48, -47, -46, -45}));
    EXPECT_EQ(d.lower, (std::vector<int32_t>{-51, -50, -49, -48}));
}

}  // namespace
