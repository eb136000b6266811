// The decimal numbers of waveform files: "4.0000E-3", "-12", "+1.5e+2", read the
// same in every locale. The one place the file readers turn text into numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace wavefile {

// A finite real: optional sign, digits with an optional fraction, an optional
// exponent; blanks around it allowed, nothing else. False for anything else,
// "inf" and "nan" included, and for a value beyond the largest double.
bool decimalNumber(std::string_view text, double& value);

// A whole number of digits only (an optional '+'), at most `largest`.
bool wholeNumber(std::string_view text, uint64_t largest, uint64_t& value);

// The text without blanks (space, tab, CR, LF) at either end.
std::string_view trimmed(std::string_view text);

}  // namespace wavefile
