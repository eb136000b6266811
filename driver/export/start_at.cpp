/*
 * Limits a point position to a LONG and picks the record length for a filled block.
 */
#include "driver/export/start_at.h"

#include "driver/core/choices.h"
#include "driver/core/profile.h"

LONG truncatedPoint(double points) {
    if (!(points > 0.0)) return 0;
    if (points >= 2147483647.0) return 2147483647;
    return LONG(points);
}

bool fillApplies() { return choices.dontCareFill != 0 && choices.betweenMarkers != 0; }

LONG filledLength(int64_t total) {
    const LONG fixed = LONG(modelProfile.maxRecordLength);
    if (modelProfile.recordLengths.empty()) return total <= fixed ? fixed : 0;
    // The first fit is the smallest only if the profile lists its lengths in ascending order.
    for (DWORD length : modelProfile.recordLengths)
        if (length >= total) return LONG(length);
    return 0;
}
