// The only ways a real becomes an integer in the driver: halves away from zero,
// limited to the symmetric range of the result, and NaN to 0.
#pragma once

#include "win16/types.h"

LONG roundLong(double x);
INT16 roundShort(double x);

// 1 when b lies within 0.0001 of a, relative to a.
BOOL nearlyEqual(double a, double b);
