#include "sim/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

bool parseNumber(std::string_view text, double& value) {
    std::string copy(text);
    const char* start = copy.c_str();
    char* end = nullptr;
    value = std::strtod(start, &end);
    if (end == start) return false;
    while (*end == ' ' || *end == '\t') ++end;
    return *end == '\0' && std::isfinite(value);
}

std::string realText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4E", value);
    return text;
}

}  // namespace sim
