// The numbers of waveform files' fields and tables, read by the one decimal
// parser of the host (text/decimal.h), and the blanks around them.
#pragma once

#include <cstdint>
#include <string_view>

namespace wavefile {

// A finite real as decimal numeric data ("4.0000E-3", "-12", "+1.5e+2").
bool decimalNumber(std::string_view text, double& value);

// A decimal number that is whole and from 0 to `largest` ("500", "5.0E2").
bool wholeNumber(std::string_view text, uint64_t largest, uint64_t& value);

// The text without blanks (space, tab, CR, LF) at either end.
std::string_view trimmed(std::string_view text);

}  // namespace wavefile
