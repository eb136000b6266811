/*
 * Accepts a scaling only when its inputs and the products formed from them stay finite.
 */
#include "driver/import/scaling.h"

#include <cmath>

namespace {

bool positive(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

bool usableScaling(double xincr, double ymult, double yzero, double yoff, double largestOffset) {
    // A NaN yoff fails the comparison itself; a finite ymult of 1e307 passes positive() but
    // overflows times 254.
    return positive(xincr) && positive(ymult) && std::isfinite(yzero) && std::fabs(yoff) <= largestOffset &&
           std::isfinite(254.0 * ymult) && std::isfinite(yoff * ymult) && std::isfinite(yzero - yoff * ymult);
}
