/*
 * Hands trimmed text to the host's shared decimal parser and builds whole numbers on top of its
 * doubles.
 */
#include "host/files/field_numbers.h"

#include <cmath>

#include "text/decimal.h"

namespace wavefile {

bool decimalNumber(std::string_view text, double& value) { return text::parseDecimal(trimmed(text), value); }

bool wholeNumber(std::string_view text, uint64_t largest, uint64_t& value) {
    double number = 0;
    // The range is tested before the cast below, as converting a negative or too large double to
    // uint64_t is undefined.
    if (!decimalNumber(text, number) || number < 0 || number != std::floor(number) || number > double(largest))
        return false;
    value = uint64_t(number);
    return true;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace wavefile
