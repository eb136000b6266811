/*
 * Compares two reals with a tolerance scaled by the first, so argument order can matter.
 */
#include "driver/core/rounding.h"

BOOL nearlyEqual(double a, double b) {
    if (a < b) return a + a * 0.0001 >= b;
    return a == b || a - a * 0.0001 <= b;
}
