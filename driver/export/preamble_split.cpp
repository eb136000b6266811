#include "driver/export/preamble_split.h"

#include <cstdint>
#include <cstdlib>

#include "driver/core/rounding.h"

PreambleSplit splitPreamble(double ymult, double verticalOffset, LONG upperLimit) {
    const LONG yoff = roundLong(-(verticalOffset / ymult));
    // Wide, so that the lowest upper limit has a limit below it; the rounding keeps
    // YOFF off the most negative value, so its magnitude fits.
    if (std::abs(int64_t(yoff)) >= int64_t(upperLimit) - 1) return {0, verticalOffset};
    return {yoff, 0.0};
}
