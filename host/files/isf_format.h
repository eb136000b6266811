// What an ISF header says of its curve and scaling, every field checked: the
// widths, encodings and point formats of this family and of the format's later
// writers, field names long or short in any case, the last of a repeated field
// counting.
#pragma once

#include <cstdint>
#include <string>

#include "host/files/isf_header.h"
#include "host/files/series.h"

namespace wavefile {

struct IsfFormat {
    int bytesPerPoint = 1;  // BYT_NR: 1 or 2
    bool isSigned = true;   // BN_FMT RI; RP is unsigned
    bool msbFirst = true;   // BYT_OR MSB
    bool ascii = false;     // ENCDG ASC: comma-separated numbers
    bool envelope = false;  // PT_FMT ENV: (lower, upper) pairs
    uint64_t points = 0;    // NR_PT
    TimeAxis axis;          // XZERO, XINCR, PT_OFF
    double ymult = 0, yoff = 0, yzero = 0;
    std::string xunit = "s", yunit = "V", wfid;
    // What the family's own reader takes as written: every field's long name in
    // upper case under :WFMPRE:, the header within its 390 bytes, "ENV" nowhere but
    // in an envelope's PT_FMT.
    bool familyNames = true;
    std::size_t headerBytes = 0;
    bool envInTexts = false;
    // The lowest and highest level a point of this width and sign holds.
    int32_t lowestLevel() const;
    int32_t highestLevel() const;
    double volts(int32_t level) const { return (double(level) - yoff) * ymult + yzero; }
};

// The most points a header may declare: a block of 9 length digits holds no more.
constexpr uint64_t largestPointCount = 999999999;

// The format of the header's fields; "" or what is wrong, naming the field
// ("BYT_NR 3: points of 1 or 2 bytes are read").
std::string isfFormatOf(const IsfHeader& header, IsfFormat& format);

// Why the family's driver would not read the file as its header describes it,
// "" for a file of the driver's own kind: "2-byte points, short field names".
std::string unlikeTheFamily(const IsfFormat& format);

// The canonical (long) name of a preamble field given long or short in any case,
// "" for a field this reader does not interpret.
std::string canonicalField(std::string_view name);

}  // namespace wavefile
