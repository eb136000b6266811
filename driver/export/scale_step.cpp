#include "driver/export/scale_step.h"

#include "driver/core/rounding.h"
#include "win16/types.h"

// The two generations order the arithmetic differently (25/254 as a quotient or as
// the nearest double, /25 or x 0.04); at the edge of the tolerance they can choose
// different steps, and each build keeps its own.
double scaleStep(double verticalSpan, int generation) {
    const double perStep = generation == 2 ? verticalSpan * 0.0984251968503937 : verticalSpan * 25 / 254;
    int count = 3;
    LONG millivolts = 2;
    double step = 0.0;
    for (;;) {
        if (step >= 4999.0) return -1.0;
        step = millivolts * 0.001;
        if (step > perStep || nearlyEqual(step, perStep)) return generation == 2 ? step * 0.04 : step / 25;
        millivolts = count % 3 != 0 ? millivolts * 2 : millivolts / 2 * 5;
        ++count;
    }
}
