// The number text of every preamble value: five significant digits of the
// magnitude as d.ddddE<exponent> (1e-6 gives 1.0000E-6, 0 gives 0.0000E0). The sign
// belongs to the caller. A value with no digits to show is replaced before it is
// written: an infinity by the largest finite value (1.7977E308), a NaN by 0.
#pragma once

#include <string>

std::string numberText(double value);
