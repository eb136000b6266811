/*
 * Reads decimal text as a real or a whole number, after cutting the blanks around it. Both readers
 * demand that the entire remaining text be the number, and they write the caller's value only on
 * success.
 */
#include "host/files/decimal.h"

#include <charconv>
#include <cmath>

namespace wavefile {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool decimalNumber(std::string_view text, double& value) {
    text = trimmed(text);
    bool negative = false;
    // from_chars takes a minus but no plus, so either sign is removed here. A second sign, as in
    // "+-5", then fails the digit test.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and hexadecimal forms.
    if (text.empty() || !(digit(text.front()) || (text.front() == '.' && text.size() > 1 && digit(text[1]))))
        return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
    // Comparing end with the end of the text refuses trailing matter such as "12abc".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
    value = negative ? -parsed : parsed;
    return true;
}

bool wholeNumber(std::string_view text, uint64_t largest, uint64_t& value) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Nineteen digits stay below 2^64, so the sum cannot overflow. Leading zeros count towards the
    // limit.
    if (text.empty() || text.size() > 19) return false;
    uint64_t parsed = 0;
    for (char c : text) {
        if (!digit(c)) return false;
        parsed = parsed * 10 + uint64_t(c - '0');
    }
    if (parsed > largest) return false;
    value = parsed;
    return true;
}

}  // namespace wavefile
