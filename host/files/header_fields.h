// The header fields that MATLAB and HDF5 files carry beside their vectors: the
// file's own fields, then the time axis and the units, which a reader of these
// files needs to rebuild the times and to name what it shows.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "host/files/series.h"

namespace wavefile {

using FieldValue = std::variant<double, std::string>;
struct StoredField {
    std::string name;
    FieldValue value;
};

// The series' header fields (a field of a number as a double, any other as its
// text), then XZERO, XINCR, PT_OFF, XUNIT and YUNIT from the axis and the units.
std::vector<StoredField> storedFields(const Series& series);

// The series' header, axis and units from stored fields; without XINCR the axis is
// left as it was. "" or what is wrong with the axis fields.
std::string takeStoredFields(const std::vector<StoredField>& fields, Series& series);

// The most points a file of `bytes` bytes can hold when its data compress at best.
std::size_t largestPointsOf(std::size_t bytes);

}  // namespace wavefile
