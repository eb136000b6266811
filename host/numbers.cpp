/*
 * Writes doubles as short text and reads typed numbers back, where a trailing letter scales the
 * decimal before it: "4.7u" is parsed as 4.7, then multiplied by 1e-6.
 */
#include "host/numbers.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "text/decimal.h"

std::string formatNumber(double value, double format) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", format == 4.0 ? 10 : 6, value);
    return text;
}

namespace {

// 0.0 marks a letter that is no prefix. Case matters: m is 1e-3, M is 1e6.
double prefixFactor(char letter) {
    switch (letter) {
        case 'p': return 1e-12;
        case 'n': return 1e-9;
        case 'u': return 1e-6;
        case 'm': return 1e-3;
        case 'k': return 1e3;
        case 'M': return 1e6;
        case 'G': return 1e9;
        default: return 0.0;
    }
}

}  // namespace

bool parseNumber(const char* text, double& value) {
    value = 0.0;
    if (!text) return false;
    std::string_view number(text);
    while (!number.empty() && text::isWhiteSpace(number.back())) number.remove_suffix(1);
    // A prefix letter stands right after the number's last digit.
    double factor = 1.0;
    if (number.size() >= 2 && prefixFactor(number.back()) != 0.0 && !text::isWhiteSpace(number[number.size() - 2])) {
        factor = prefixFactor(number.back());
        number.remove_suffix(1);
    }
    double parsed;
    // The product is tested too: "1e308k" overflows to infinity and is refused, with value left at
    // 0.0.
    if (!text::parseDecimal(number, parsed) || !std::isfinite(parsed * factor)) return false;
    value = parsed * factor;
    return true;
}
