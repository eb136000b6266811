/*
 * Small helpers around Series: computing times from an axis, finding a header field and shortening
 * a unit's name.
 */
#include "host/files/series.h"

#include <algorithm>
#include <cctype>

namespace wavefile {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as much of `b` as `a` is long.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::vector<double> timesOf(const TimeAxis& axis, std::size_t points) {
    std::vector<double> times(points);
    for (std::size_t i = 0; i < points; ++i) times[i] = axis.at(i);
    return times;
}

// The pointer leads into series.header and holds only until that vector changes.
const std::string* fieldOf(const Series& series, std::string_view name) {
    for (const Field& field : series.header)
        if (sameName(field.first, name)) return &field.second;
    return nullptr;
}

std::string shortUnit(std::string_view unit) {
    // One-letter units are matched by exact case: "V" and "s" are already short and fall through
    // unchanged.
    if (sameName(unit, "volts") || sameName(unit, "volt") || unit == "v") return "V";
    if (unit == "S" || sameName(unit, "seconds") || sameName(unit, "sec")) return "s";
    return std::string(unit);
}

}  // namespace wavefile
