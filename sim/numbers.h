// Number texts of the simulated scope: what it accepts as a number and how it writes one.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// The whole text must be a decimal number (NR1, NR2 or NR3), blanks around it allowed.
bool parseNumber(std::string_view text, double& value);
// A real in the scope's reply form, 5 significant digits: "2.0000E-02".
std::string realText(double value);

}  // namespace sim
