// How the simulated scope writes a number (it reads them with text/decimal.h).
#pragma once

#include <string>

namespace sim {

// A real in the scope's reply form, 5 significant digits: "2.0000E-02".
std::string realText(double value);

}  // namespace sim
