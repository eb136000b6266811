// Received curve bytes widened into 32-bit samples, sixteen at a time and the rest
// one by one.
#include <gtest/gtest.h>

#include <vector>

#include "driver/import/levels.h"

namespace {

TEST(Levels, EveryByteValueKeepsItsSignAtEveryLength) {
    std::vector<BYTE> bytes(256 + 33);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = BYTE(i * 37 + 11);
    for (DWORD count : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 256u + 33u}) {
        std::vector<LONG> samples(count + 1, 0x5A5A5A5A);
        widenLevels(bytes.data(), count, samples.data());
        for (DWORD i = 0; i < count; ++i) ASSERT_EQ(samples[i], LONG(int8_t(bytes[i]))) << count << " at " << i;
        EXPECT_EQ(samples[count], 0x5A5A5A5A) << "written past " << count;
    }
}

}  // namespace
