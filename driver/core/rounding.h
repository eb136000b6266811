// The only ways a real becomes an integer in the driver: halves away from zero,
// limited to the symmetric range of the result, and NaN to 0. Inline, because the
// encoders round every sample.
#pragma once

#include <cmath>

#include "win16/types.h"

namespace rounding {

// A NaN has no nearer integer; 0 keeps it from reaching an undefined conversion.
inline double roundedWithin(double x, double limit) {
    if (std::isnan(x)) return 0.0;
    double y = x > 0 ? x + 0.5 : x - 0.5;
    if (y > limit) y = limit;
    if (y < -limit) y = -limit;
    return y;
}

}  // namespace rounding

// The limits of the two roundings: what lies beyond them is not the value given.
constexpr double longRoundingLimit = 2147483647.0;
constexpr double shortRoundingLimit = 32767.0;

inline LONG roundLong(double x) { return LONG(rounding::roundedWithin(x, longRoundingLimit)); }
inline INT16 roundShort(double x) { return INT16(rounding::roundedWithin(x, shortRoundingLimit)); }

// 1 when b lies within 0.0001 of a, relative to a.
BOOL nearlyEqual(double a, double b);
