// The header of an ISF file: the preamble in the scope's own WFMPRE syntax, one
// line without a terminator, ending where the curve block begins.
#pragma once

#include <string>

#include "driver/export/preamble_split.h"
#include "win16/types.h"

std::string isfHeaderText(LONG points, bool envelope, double xincr, double ymult, const PreambleSplit& split);
