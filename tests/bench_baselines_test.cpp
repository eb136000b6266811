// The benchmarks' baselines compute what their driver paths compute: each vector
// loop against its scalar definition, over every byte value and the lengths around
// the vector width.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bench/baselines.h"

namespace {

// Sizes sit just below, on and just above 16 and 32, so the vector loop, its scalar remainder and
// the empty call all run; 289 gives many full blocks plus a remainder of one.
const std::vector<uint32_t> lengths = {0, 1, 2, 15, 16, 17, 31, 32, 33, 256, 256 + 33};

// The step 37 is odd, so 256 consecutive indexes reach each of the 256 byte values once before
// repeating: 11, 48, 85, 122, then 159, which is -97 as int8_t. A count below 256 would miss some
// values.
std::vector<int8_t> everyByte(size_t count) {
    std::vector<int8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = int8_t(i * 37 + 11);
    return bytes;
}

TEST(BenchBaselines, WideningKeepsEverySignAndFindsTheExtremes) {
    const std::vector<int8_t> bytes = everyByte(256 + 33);
    for (uint32_t count : lengths) {
        // One element more than the call may write; its pattern must survive, which catches a
        // vector store running past the end.
        std::vector<int32_t> samples(count + 1, 0x5A5A5A5A);
        baseline::Extremes extremes;
        baseline::widen(bytes.data(), count, samples.data(), &extremes);
        // These start one step outside the int8_t range on either side, so the first byte replaces
        // both. With count 0 they stay, so untouched Extremes must hold -129 and 129 as well.
        int32_t highest = -129, lowest = 129;
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(samples[i], bytes[i]) << count << " at " << i;
            highest = std::max<int32_t>(highest, bytes[i]);
            lowest = std::min<int32_t>(lowest, bytes[i]);
        }
        EXPECT_EQ(samples[count], 0x5A5A5A5A) << "written past " << count;
        EXPECT_EQ(extremes.highest, highest) << count;
        EXPECT_EQ(extremes.lowest, lowest) << count;
    }
}

// A curve widened read by read, as the transfer baseline does: every read merges its
// extremes into the running ones, whichever read holds the curve's highest or lowest.
TEST(BenchBaselines, WideningInChunksGivesTheWholeCurvesExtremes) {
    std::vector<int8_t> bytes(3 * 40, 0);
    // The background runs from -5 to 5, well inside the planted 127 and -128, so only those two
    // can be the extremes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = int8_t(i % 11 - 5);
    // With reads of 40 bytes, 3 and 7 fall in the first, 45 and 60 in the second, 118 and 119 in
    // the third, so the two extremes meet in one read or arrive in either order.
    for (size_t at : {size_t(3), size_t(45), size_t(119)}) {
        for (size_t other : {size_t(7), size_t(60), size_t(118)}) {
            if (at == other) continue;
            std::vector<int8_t> curve = bytes;
            curve[at] = 127;
            curve[other] = -128;
            std::vector<int32_t> samples(curve.size());
            // Declared outside the loop on purpose: it carries the running extremes from one read
            // to the next.
            baseline::Extremes extremes;
            for (uint32_t done = 0; done < curve.size(); done += 40)
                baseline::widen(curve.data() + done, 40, samples.data() + done, &extremes);
            EXPECT_EQ(extremes.highest, 127) << at << " " << other;
            EXPECT_EQ(extremes.lowest, -128) << at << " " << other;
            for (size_t i = 0; i < curve.size(); ++i) ASSERT_EQ(samples[i], curve[i]) << i;
        }
    }
}

TEST(BenchBaselines, ScaleAndClipIsTheRoundedClippedProduct) {
    std::vector<int32_t> samples;
    for (int v = -300; v <= 300; ++v) samples.push_back(v);
    // Values far outside a byte, up to both ends of int32_t, must clip rather than wrap. The
    // minimum is written as a subtraction because its positive counterpart does not fit an int.
    for (int32_t v : {40000, -40000, 0x7FFFFFFF, -0x7FFFFFFF - 1}) samples.push_back(v);
    for (double scale : {1.0, 0.984251968503937, 0.5, 2.5, -1.0}) {
        for (uint32_t count : lengths) {
            const uint32_t n = std::min<uint32_t>(count, uint32_t(samples.size()));
            std::vector<int8_t> bytes(n + 1, 0x5A);
            // The last n samples are taken so that short lengths meet the large values: n = 2 gets
            // just the two int32_t ends, n = 15 gets 290 to 300 and all four large values.
            baseline::scaleAndClip(samples.data() + samples.size() - n, n, scale, bytes.data());
            for (uint32_t k = 0; k < n; ++k)
                ASSERT_EQ(bytes[k], baseline::clip(samples[samples.size() - n + k] * scale))
                    << scale << " " << n << " at " << k;
            EXPECT_EQ(bytes[n], 0x5A);
        }
    }
}

TEST(BenchBaselines, PairsTakeTheSmallerLowerAndTheLargerUpper) {
    std::vector<int32_t> upper, lower;
    for (int v = -300; v <= 300; ++v) {
        upper.push_back(v);
        // The remainder makes the lower curve jump, so the smaller of a pair is not always on the
        // same side: the first pair is -294, -287, while the pair at 42 is 0, -294.
        lower.push_back((v * 7) % 301);
    }
    for (double scale : {1.0, 0.984251968503937}) {
        for (uint32_t count : lengths) {
            // The pair loop needs an even count, so odd lengths are rounded down: 17 becomes 16,
            // 289 becomes 288, and 1 becomes an empty call.
            const uint32_t n = count / 2 * 2;
            std::vector<int8_t> bytes(n + 1, 0x5A);
            baseline::scaleAndClipPairs(upper.data(), lower.data(), n, scale, bytes.data());
            for (uint32_t k = 0; k < n; k += 2) {
                // Each pair of samples yields two bytes, the lower curve's minimum first and the
                // upper curve's maximum second, so the output is as long as the input.
                ASSERT_EQ(bytes[k], baseline::clip(std::min(lower[k], lower[k + 1]) * scale)) << n << " at " << k;
                ASSERT_EQ(bytes[k + 1], baseline::clip(std::max(upper[k], upper[k + 1]) * scale)) << n << " at " << k;
            }
            EXPECT_EQ(bytes[n], 0x5A);
        }
    }
}

}  // namespace
