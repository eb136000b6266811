// Start At as a point of the reference, and the don't-care fill of an envelope block
// that is sent between markers: the block then reaches from the reference's first
// point to a record length it can be allocated with.
#pragma once

#include <cstdint>

#include "win16/types.h"

// Points toward zero, limited to 0..2147483647 (NaN gives 0).
LONG truncatedPoint(double points);

bool fillApplies();
// The smallest record length that holds `total` points (the profile's lengths, or
// its one fixed length when it has none); 0 when none does.
LONG filledLength(int64_t total);
