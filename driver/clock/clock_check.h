// The clock check: an interval the scope runs at in place of the requested one,
// asking the user where there is a choice.
#pragma once

#include "win16/types.h"

// The requested interval's ladder value, the slower ladder value or the slowest
// interval the user accepted, or -1.0 when the interval is refused. Without an owner
// the check always ends with a runnable interval unless it is silent.
double clockCheck(HWND owner, double requested, bool silent);
