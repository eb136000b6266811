/*
 * Formats doubles with std::to_chars, which ignores the locale, so the decimal sign is a point
 * everywhere.
 */
#include "host/files/number_text.h"

#include <charconv>

namespace wavefile {

void appendNumber(std::string& text, double value) {
    // The shortest form needs at most 24 characters, as "-2.2250738585072014e-308" does.
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

std::string numberText(double value) {
    std::string text;
    appendNumber(text, value);
    return text;
}

}  // namespace wavefile
