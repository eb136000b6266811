#include "driver/core/rounding.h"

#include <cmath>

namespace {

// A NaN has no nearer integer; 0 keeps it from reaching an undefined conversion.
double roundedWithin(double x, double limit) {
    if (std::isnan(x)) return 0.0;
    double y = x > 0 ? x + 0.5 : x - 0.5;
    if (y > limit) y = limit;
    if (y < -limit) y = -limit;
    return y;
}

}  // namespace

LONG roundLong(double x) { return LONG(roundedWithin(x, 2147483647.0)); }

INT16 roundShort(double x) { return INT16(roundedWithin(x, 32767.0)); }

BOOL nearlyEqual(double a, double b) {
    if (a < b) return a + a * 0.0001 >= b;
    return a == b || a - a * 0.0001 <= b;
}
