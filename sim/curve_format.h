// How a curve crosses the bus: the encodings of DATA:ENCDG and the point widths of
// DATA:WIDTH. The waveform memory keeps 8-bit levels; a 2-byte point carries the
// level in its most significant byte, so the preamble describes the data as they
// are sent: YMULT is divided and YOFF multiplied by 256 at width 2, and positive
// integers are offset by half their range (YOFF with them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win16/types.h"

namespace sim {

enum class Encoding { ascii, signedMsbFirst, positiveMsbFirst, signedLsbFirst, positiveLsbFirst };

struct DataFormat {
    Encoding encoding = Encoding::signedMsbFirst;
    DWORD width = 1;
    bool operator==(const DataFormat&) const = default;
};

// The keywords of DATA:ENCDG, short form in capitals: "ASCii", "RIBinary", ...; an
// encoding is named by any abbreviation from its short form to its long one.
const char* encodingKeyword(Encoding encoding);
std::optional<Encoding> encodingNamed(std::string_view keyword);
bool isBinary(Encoding encoding);
bool isPositive(Encoding encoding);
bool isLsbFirst(Encoding encoding);

// What one level is worth in the format's units, and the value level 0 is sent as.
int pointScale(const DataFormat& format);
int levelZero(const DataFormat& format);

// The levels as sent: a definite-length block of binary points, or ASCII numbers
// joined by ','. `blockDigits` >= 0 makes the block header lie about its digit count.
std::string encodeCurve(const DataFormat& format, const int8_t* levels, size_t count, int blockDigits = -1);

// How many levels a CURVE's arguments hold in the format, or what is wrong with
// them (a code of the event queue and a detail).
struct CurveCheck {
    size_t count = 0;
    int refusal = 0;
    std::string detail;
};
CurveCheck checkCurve(const DataFormat& format, const std::vector<std::string_view>& arguments);
// The levels of arguments that checkCurve found sound, into room for their count.
void decodeCurve(const DataFormat& format, const std::vector<std::string_view>& arguments, int8_t* levels);

}  // namespace sim
