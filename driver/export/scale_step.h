// YMULT for a waveform's vertical span: 1/25 of the smallest volts-per-division step
// of the 1-2-5 series from 0.002 V/div (25 levels per division) that is not below
// span x 25/254, a step just below it within 0.01 % counting. The largest step is
// 5000 V/div; a span that needs more gives -1.0, which callers use unchanged.
#pragma once

double scaleStep(double verticalSpan, int generation);
