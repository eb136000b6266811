// The host's number text: what an engineer expects to read and type.
#pragma once

#include <string>

// Format value 2.0 (most callers) gives 6 significant digits, 4.0 (the Send dialog)
// gives 10; any other value is taken as 2.0. For example 1.5e-09, 0.001, 25400.
std::string formatNumber(double value, double format);

// Accepts a decimal number as text/decimal.h reads it ("1.5e-9", " 2 ", "+.5") with
// an optional SI prefix letter right after it ("1.5n", "10k", "4.7u"): p n u m k M G.
// On failure returns false and sets 0.0.
bool parseNumber(const char* text, double& value);
