/*
 * Reads numbers by hand, character by character. The converters return 0 for text without digits
 * and report no failure, so a caller tells that from a real 0 by asking the matching check, which
 * walks the same blanks and sign.
 */
#include "driver/core/text_to_number.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

}  // namespace

bool isRealText(const char* text) {
    const char* p = skipBlanks(text);
    if (*p == '+' || *p == '-') ++p;
    // One digit after the optional point is enough: ".5" passes, "-." does not.
    if (*p == '.') ++p;
    return isDigit(*p);
}

bool isIntegerText(const char* text) {
    const char* p = skipBlanks(text);
    if (*p == '+' || *p == '-') ++p;
    if (!isDigit(*p)) return false;
    while (isDigit(*p)) ++p;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return *p == '\0';
}

double textToReal(const char* text) {
    const char* p = skipBlanks(text);
    std::string number;
    if (*p == '+' || *p == '-') number += *p++;
    bool digits = false;
    while (isDigit(*p)) number += *p++, digits = true;
    if (*p == '.') {
        number += *p++;
        while (isDigit(*p)) number += *p++, digits = true;
    }
    if (!digits) return 0.0;
    // An exponent counts only with a digit behind it, so "2E+" reads as 2.
    if ((*p == 'e' || *p == 'E') && (isDigit(p[1]) || ((p[1] == '+' || p[1] == '-') && isDigit(p[2])))) {
        number += *p++;
        if (*p == '+' || *p == '-') number += *p++;
        while (isDigit(*p)) number += *p++;
    }
    return std::strtod(number.c_str(), nullptr);
}

int64_t textToInteger(const char* text) {
    constexpr int64_t limit = int64_t(1) << 62;
    const char* p = skipBlanks(text);
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    int64_t value = 0;
    // Below limit / 10 the next value stays under the limit, so nothing overflows; from there
    // another digit sets the limit, and later digits keep it.
    for (; isDigit(*p); ++p) value = value >= limit / 10 ? limit : value * 10 + (*p - '0');
    return negative ? -value : value;
}
