// Finishes an import: the scaling of the levels into the acquisition result record.
// The levels themselves were spread into the host's layout, and their extremes
// taken, as they arrived (storeLevels).
#pragma once

#include "driver/import/levels.h"
#include "win16/types.h"

void decodeCurve(HGLOBAL result, const LevelExtremes& extremes, LONG yoff, double yzero, double ymult,
                 double xincr);
