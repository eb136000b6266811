// A fault switch for tests of what a kill leaves: the steps at which the files layer
// changes a folder (just before and just after each rename of a committed file and
// each removal of an obsolete one) are counted, and the process can be made to kill
// itself at one of them, as kill -9 or a power loss would.
#pragma once

namespace safe_file {

// SIGKILL at the `step`-th step from now (1, 2, ...); 0 never. Per process.
void killAtStep(int step);
// The steps taken since the last killAtStep(), for a test that walks every one.
int stepsTaken();
// Called by the files layer at each step.
void stepPoint();

}  // namespace safe_file
