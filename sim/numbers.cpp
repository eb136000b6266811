#include "sim/numbers.h"

#include <charconv>
#include <cmath>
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

// As printf's "%.4E" writes it, without its format parsing: to_chars rounds the
// same, and its letters ("e", "inf", "nan") go to capitals as printf gives them.
std::string realText(double value) {
    char text[32];
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 4).ptr;
    for (char* at = text; at < end; ++at)
        if (*at >= 'a' && *at <= 'z') *at = char(*at - 'a' + 'A');
    return std::string(text, end);
}

}  // namespace sim
