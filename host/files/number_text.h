// Numbers written so that reading them back gives the same double: the shortest
// text that does ("0.004", "1e-06", "-0.25").
#pragma once

#include <string>

namespace wavefile {

void appendNumber(std::string& text, double value);
std::string numberText(double value);

}  // namespace wavefile
