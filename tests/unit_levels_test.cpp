// Received curve bytes stored as the host's 32-bit samples, sixteen at a time and
// the rest one by one: every byte value, every length around the vector width and
// every start of a chunk, plain and envelope, against the one-line definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver/import/levels.h"

namespace {

constexpr LONG untouched = 0x5A5A5A5A;

std::vector<BYTE> everyByte(size_t count) {
    std::vector<BYTE> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = BYTE(i * 37 + 11);
    return bytes;
}

// The block after storing bytes 0..points-1 in two chunks split at `split`.
std::vector<LONG> stored(const std::vector<BYTE>& bytes, DWORD points, bool envelope, DWORD split,
                         LevelExtremes& extremes) {
    std::vector<LONG> samples(2 * size_t(points) + 5, untouched);
    CurveSamples curve{samples.data(), points, envelope};
    storeLevels(curve, bytes.data(), 0, split);
    storeLevels(curve, bytes.data() + split, split, points - split);
    finishLevels(curve);
    extremes = curve.extremes;
    return samples;
}

const DWORD lengths[] = {0, 1, 2, 3, 15, 16, 17, 18, 31, 32, 33, 34, 256, 256 + 33};

TEST(Levels, PlainLevelsKeepTheirSignAndGiveTheirExtremes) {
    const std::vector<BYTE> bytes = everyByte(256 + 33);
    for (DWORD count : lengths) {
        for (DWORD split : {DWORD(0), count / 2, count / 2 + 1, count}) {
            if (split > count) continue;
            LevelExtremes extremes;
            const std::vector<LONG> samples = stored(bytes, count, false, split, extremes);
            LONG highest = -129, lowest = 129;
            for (DWORD i = 0; i < count; ++i) {
                ASSERT_EQ(samples[i], LONG(int8_t(bytes[i]))) << count << " at " << i;
                highest = std::max<LONG>(highest, int8_t(bytes[i]));
                lowest = std::min<LONG>(lowest, int8_t(bytes[i]));
            }
            EXPECT_EQ(samples[count], untouched) << "written past " << count;
            EXPECT_EQ(extremes.highest, highest) << count;
            EXPECT_EQ(extremes.lowest, lowest) << count;
        }
    }
}

// Pair k's upper level (byte 2k + 1) twice at 2k, its lower level (byte 2k) twice at
// n + 2k; with an odd n the last byte is no level and the last point repeats the
// last pair in both traces.
TEST(Levels, EnvelopePairsSpreadIntoUpperThenLowerTrace) {
    const std::vector<BYTE> bytes = everyByte(256 + 33);
    for (DWORD n : lengths) {
        for (DWORD split : {DWORD(0), n / 2, n / 2 + 1, n}) {
            if (split > n) continue;
            LevelExtremes extremes;
            const std::vector<LONG> samples = stored(bytes, n, true, split, extremes);
            const DWORD pairs = n / 2;
            LONG highest = -129, lowest = 129;
            for (DWORD k = 0; k < pairs; ++k) {
                const LONG lower = int8_t(bytes[2 * k]);
                const LONG upper = int8_t(bytes[2 * k + 1]);
                ASSERT_EQ(samples[2 * k], upper) << n << " pair " << k;
                ASSERT_EQ(samples[2 * k + 1], upper) << n << " pair " << k;
                ASSERT_EQ(samples[n + 2 * k], lower) << n << " pair " << k;
                ASSERT_EQ(samples[n + 2 * k + 1], lower) << n << " pair " << k;
                highest = std::max({highest, lower, upper});
                lowest = std::min({lowest, lower, upper});
            }
            if (n % 2) {
                EXPECT_EQ(samples[n - 1], pairs ? samples[n - 2] : 0) << n;
                EXPECT_EQ(samples[2 * n - 1], pairs ? samples[2 * n - 2] : 0) << n;
            }
            EXPECT_EQ(samples[2 * n], untouched) << "written past " << n;
            EXPECT_EQ(extremes.highest, highest) << n;
            EXPECT_EQ(extremes.lowest, lowest) << n;
        }
    }
}

// A curve of one level, for every level, at lengths with and without a whole
// vector: the extremes are that level, whatever the running lanes start from.
TEST(Levels, ACurveOfOneLevelHasThatLevelAsBothExtremes) {
    for (int value = -128; value <= 127; ++value) {
        for (DWORD n : {DWORD(2), DWORD(16), DWORD(33), DWORD(64)}) {
            for (bool envelope : {false, true}) {
                const std::vector<BYTE> bytes(n, BYTE(value));
                LevelExtremes extremes;
                const std::vector<LONG> samples = stored(bytes, n, envelope, n / 2 + 1, extremes);
                EXPECT_EQ(extremes.highest, value) << n << (envelope ? " envelope" : " plain");
                EXPECT_EQ(extremes.lowest, value) << n << (envelope ? " envelope" : " plain");
                ASSERT_EQ(samples[0], value) << n;
            }
        }
    }
}

}  // namespace
