/*
 * Derives the result record's scaling fields from the level extremes and preamble values.
 */
#include "driver/import/curve_decoder.h"

#include "records/records.h"
#include "win16/memory.h"

void decodeCurve(HGLOBAL result, const LevelExtremes& extremes, LONG yoff, double yzero, double ymult,
                 double xincr) {
    WORD levelRange = WORD(extremes.highest - extremes.lowest);
    // A flat curve would otherwise give a range of 0.
    if (levelRange == 0) levelRange = 255;
    void* fields = GlobalLock(result);
    acquisitionResult::levelRange.set(fields, levelRange);
    acquisitionResult::levelRangeScale.set(fields, double(levelRange) * ymult);
    acquisitionResult::fullScale.set(fields, ymult * 254.0);
    acquisitionResult::sampleInterval.set(fields, xincr);
    // The value at level 0: yoff 10, ymult 0.5 and yzero 1 give -4.
    acquisitionResult::zeroLevelValue.set(fields, double(-yoff) * ymult + yzero);
    GlobalUnlock(result);
}
