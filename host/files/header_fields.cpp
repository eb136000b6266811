/*
 * Converts between a series and the flat list of named values stored beside its vectors. On the
 * way out, axis and units come from the series' own members, and header fields of the same names
 * are left out. On the way in, each field goes back into the header as text, while the axis and
 * unit names also set those members.
 */
#include "host/files/header_fields.h"

#include <algorithm>
#include <cmath>

#include "host/files/field_numbers.h"
#include "host/files/isf_header.h"
#include "host/files/number_text.h"

namespace wavefile {

namespace {

constexpr const char* axisFields[] = {"XZERO", "XINCR", "PT_OFF", "XUNIT", "YUNIT"};

bool isAxisField(const std::string& name) {
    return std::any_of(std::begin(axisFields), std::end(axisFields),
                       [&name](const char* field) { return sameWord(name, field); });
}

std::string textOf(const FieldValue& value) {
    return std::holds_alternative<double>(value) ? numberText(std::get<double>(value)) : std::get<std::string>(value);
}

}  // namespace

std::vector<StoredField> storedFields(const Series& series) {
    std::vector<StoredField> fields;
    for (const Field& field : series.header) {
        // The axis and units are appended below from the series, so a copy here would put the same
        // name in the list twice.
        if (isAxisField(field.first)) continue;
        double number = 0;
        // Text that reads as a number is stored as one: "5.0E2" becomes 500, and its original
        // spelling is not kept.
        if (decimalNumber(field.second, number)) fields.push_back({field.first, number});
        else fields.push_back({field.first, field.second});
    }
    fields.push_back({"XZERO", series.axis.xzero});
    fields.push_back({"XINCR", series.axis.xincr});
    fields.push_back({"PT_OFF", series.axis.ptOff});
    fields.push_back({"XUNIT", series.timeUnit});
    fields.push_back({"YUNIT", series.valueUnit});
    return fields;
}

std::string takeStoredFields(const std::vector<StoredField>& fields, Series& series) {
    // Collected apart and assigned only at the end, so an error leaves series.axis alone, though
    // header and units may already have changed. Without XINCR, an XZERO or PT_OFF that was read
    // does not reach the axis either.
    TimeAxis axis;
    bool haveIncrement = false;
    for (const StoredField& field : fields) {
        series.header.emplace_back(field.name, textOf(field.value));
        double* number = sameWord(field.name, "XZERO")    ? &axis.xzero
                         : sameWord(field.name, "XINCR")  ? &axis.xincr
                         : sameWord(field.name, "PT_OFF") ? &axis.ptOff
                                                          : nullptr;
        if (number) {
            // An axis field must be stored as a number; even a text such as "0.5" is refused.
            if (!std::holds_alternative<double>(field.value) || !std::isfinite(std::get<double>(field.value)))
                return field.name + " " + textOf(field.value) + ": not a finite number";
            *number = std::get<double>(field.value);
            haveIncrement = haveIncrement || number == &axis.xincr;
        }
        if (sameWord(field.name, "XUNIT")) series.timeUnit = textOf(field.value);
        if (sameWord(field.name, "YUNIT")) series.valueUnit = textOf(field.value);
    }
    if (!haveIncrement) return "";
    if (!(axis.xincr > 0)) return "XINCR " + numberText(axis.xincr) + ": the time between points is above 0";
    series.axis = axis;
    return "";
}

// Doubles take 8 bytes, so 1000 bytes give 125 * 1100 + 1100 = 138600 points. The added 1100
// covers the remainder lost in the division, and 2^31 caps the result for huge files.
std::size_t largestPointsOf(std::size_t bytes) {
    // zlib packs at most about 1032 to 1.
    return std::min<std::size_t>(std::size_t(1) << 31, bytes / 8 * 1100 + 1100);
}

}  // namespace wavefile
