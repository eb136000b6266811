#include "driver/import/sample_block.h"

namespace {

constexpr int64_t extraSamples = 5;
// The most samples whose block size, (samples + 5) * 4, still fits 32 bits.
constexpr int64_t largestSampleCount = int64_t(0xFFFFFFFFu) / 4 - extraSamples;

}  // namespace

DWORD sampleBlockBytes(int64_t pointCount, bool envelope) {
    const int64_t perPoint = envelope ? 2 : 1;
    if (pointCount < 0 || pointCount > largestSampleCount / perPoint) return 0;
    return DWORD((pointCount * perPoint + extraSamples) * 4);
}
