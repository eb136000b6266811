#include "text/decimal.h"

#include <charconv>
#include <cstddef>
#include <string>

namespace text {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits at `at`, skipped; how many there were.
std::size_t skipDigits(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    return at - start;
}

void skipWhite(std::string_view text, std::size_t& at) {
    while (at < text.size() && isWhiteSpace(text[at])) ++at;
}

// Of a well-formed number beyond a double's range, whether it is too small rather
// than too large: its first significant digit stands below the units.
bool belowUnits(std::string_view mantissa, std::string_view exponent) {
    std::size_t point = mantissa.find('.');
    if (point == std::string_view::npos) point = mantissa.size();
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return true;
    // The first significant digit's place, 0 for the units, then with the exponent.
    const long long place = first < point ? (long long)(point - first) - 1 : -(long long)(first - point);
    long long power = 0;
    std::size_t at = exponent.find_first_of("0123456789");
    for (; at < exponent.size() && power < 1'000'000'000; ++at) power = power * 10 + (exponent[at] - '0');
    if (exponent.find('-') != std::string_view::npos) power = -power;
    return place + power < 0;
}

}  // namespace

bool isWhiteSpace(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 && byte != '\n';
}

bool parseDecimal(std::string_view text, double& value) {
    std::size_t at = 0;
    skipWhite(text, at);
    std::size_t end = text.size();
    while (end > at && isWhiteSpace(text[end - 1])) --end;
    text = text.substr(0, end);

    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t mantissaStart = at;
    std::size_t digits = skipDigits(text, at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        digits += skipDigits(text, at);
    }
    if (digits == 0) return false;
    const std::string_view mantissa = text.substr(mantissaStart, at - mantissaStart);

    std::string_view exponent;  // its sign and digits
    const std::size_t mantissaEnd = at;
    skipWhite(text, at);
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        ++at;
        skipWhite(text, at);
        const std::size_t exponentStart = at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (skipDigits(text, at) == 0) return false;
        exponent = text.substr(exponentStart, at - exponentStart);
    } else {
        at = mantissaEnd;
    }
    if (at != text.size()) return false;

    // from_chars takes neither a '+' nor white space before the exponent.
    std::string joined;
    joined.reserve(mantissa.size() + exponent.size() + 2);
    if (negative) joined += '-';
    joined += mantissa;
    if (!exponent.empty()) (joined += 'e') += exponent;
    double parsed = 0;
    const auto [stop, error] = std::from_chars(joined.data(), joined.data() + joined.size(), parsed);
    if (error == std::errc::result_out_of_range && belowUnits(mantissa, exponent)) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    if (error != std::errc() || stop != joined.data() + joined.size()) return false;
    value = parsed;
    return true;
}

}  // namespace text
