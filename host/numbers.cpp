/*
 * Turns numbers into short text and typed text, with its optional prefix letter, back into
 * numbers.
 */
#include "host/numbers.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// At six digits 1234567 becomes 1.23457e+06, at ten it stays 1234567.
std::string formatNumber(double value, double format) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", format == 4.0 ? 10 : 6, value);
    return text;
}

namespace {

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
    const char* start = text;
    while (std::isspace(static_cast<unsigned char>(*start))) ++start;
    if (!*start) return false;
    char* end = nullptr;
    // strtod does not clear errno, so an old ERANGE would fail a good number.
    errno = 0;
    double parsed = std::strtod(start, &end);
    if (end == start || errno == ERANGE || !std::isfinite(parsed)) return false;
    if (*end && !std::isspace(static_cast<unsigned char>(*end))) {
        double factor = prefixFactor(*end);
        if (factor == 0.0) return false;
        parsed *= factor;
        ++end;
    }
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end) return false;
    value = parsed;
    return true;
}
