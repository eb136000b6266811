// The sample block of an import: one 32-bit sample per level, twice the points for
// an envelope, and five samples more.
#pragma once

#include <cstdint>

#include "win16/types.h"

// The block's bytes for a point count as read from a reply or a header (read wide),
// or 0 when the count is negative or its samples would not fit a signed 32-bit
// sample count and a 32-bit block size. Checked before anything is multiplied.
DWORD sampleBlockBytes(int64_t pointCount, bool envelope);
