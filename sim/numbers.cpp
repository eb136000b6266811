#include "sim/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

bool onlyBlanks(const char* at, const char* end) {
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    return at == end;
}

}  // namespace

bool parseNumber(std::string_view text, double& value) {
    // A plain decimal, the form clients send, is read where it lies; strtod, which
    // needs its own terminated copy, reads every other form (leading blanks, a sign
    // '+', hexadecimal, a number out of range) as it always did. Both round alike.
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc() && onlyBlanks(stop, end)) return std::isfinite(value);
    std::string copy(text);
    const char* start = copy.c_str();
    char* parsed = nullptr;
    value = std::strtod(start, &parsed);
    if (parsed == start) return false;
    while (*parsed == ' ' || *parsed == '\t') ++parsed;
    return *parsed == '\0' && std::isfinite(value);
}

std::string realText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4E", value);
    return text;
}

}  // namespace sim
