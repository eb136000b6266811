// The driver's commands joined from their pieces (words of the command set, source
// names, decimal numbers) rather than through a format, which took a good part of
// a short call's instructions.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

// The pieces one after another into `text` of `size` bytes, NUL-terminated; what
// does not fit is cut off, as a format would cut it.
void joinText(char* text, size_t size, std::initializer_list<std::string_view> pieces);

template <size_t size>
void joinText(char (&text)[size], std::initializer_list<std::string_view> pieces) {
    joinText(text, size, pieces);
}

// Room for the decimal digits of any 64-bit number, its sign included.
using DecimalDigits = char[21];

// The decimal digits of `value` ("-12"), kept in `digits`.
std::string_view decimalText(long long value, DecimalDigits& digits);
