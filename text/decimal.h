// Decimal numbers as IEEE 488.2 takes them in decimal numeric program data, for the
// host and the simulated scope alike:
//   [+|-] mantissa [white space] [E|e [white space] [+|-] digits]
// the mantissa digits with or without a decimal point ("5", "5.", ".5", "-5.25"),
// NR1, NR2 and NR3 and every mix of them. White space may stand around the number.
// Read the same whatever the locale; nothing else (no hexadecimal, no "inf").
#pragma once

#include <string_view>

namespace text {

// The standard's white space: the bytes 0 to 32 but the line feed, which ends a
// message.
bool isWhiteSpace(char c);

// True and the value when the whole text is one decimal number. A number beyond a
// double's range is none; one too small for it is 0. Where a command wants a whole
// number it rounds the value to the nearest (std::round), as a device rounds to
// the resolution it has.
bool parseDecimal(std::string_view text, double& value);

}  // namespace text
