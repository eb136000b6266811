/*
 * Tests the sample interval before YMULT and returns the first refusal's message, or 0 for none.
 */
#include "driver/export/preamble_check.h"

#include <cmath>

#include "driver/core/messages.h"

WORD preambleRefusal(double sampleInterval, double ymult) {
    if (!(std::isfinite(sampleInterval) && sampleInterval > 0.0)) return messages::invalidSampleInterval;
    if (ymult <= 0.0) return messages::scaleTooLarge;
    return 0;
}
