#include "driver/import/isf_header.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "driver/core/rounding.h"
#include "driver/core/text_to_number.h"

namespace {

// Where the value after the keyword's first occurrence starts, or nullptr.
char* valueOf(char* text, const char* keyword) {
    char* at = std::strstr(text, keyword);
    return at ? at + std::strlen(keyword) : nullptr;
}

void cutAtSemicolon(char* value) {
    if (!value) return;
    if (char* end = std::strchr(value, ';')) *end = '\0';
}

// The value without its surrounding blanks equals `word`, whatever the case.
bool valueIs(const char* value, const char* word) {
    while (*value == ' ') ++value;
    const std::size_t length = std::strlen(word);
    if (strncasecmp(value, word, length) != 0) return false;
    for (value += length; *value == ' '; ++value) {}
    return *value == '\0';
}

// The curve is read as one signed byte per point; a header that says otherwise
// would be misread, so it is refused. Fields that are absent say nothing.
bool oneSignedByte(const char* byteCount, const char* encoding, const char* numberFormat) {
    if (byteCount && textToInteger(byteCount) != 1) return false;
    if (encoding && !valueIs(encoding, "BIN") && !valueIs(encoding, "BINARY")) return false;
    if (numberFormat && !valueIs(numberFormat, "RI")) return false;
    return true;
}

// The point count as read wide, checked before anything is allocated: it must fit
// a signed 32-bit count, also doubled for an envelope, and make a block of 32-bit
// size.
bool takePointCount(int64_t pointCount, IsfHeader& header) {
    if (pointCount < 0 || pointCount > INT32_MAX) return false;
    const int64_t samples = pointCount * (header.envelope ? 2 : 1);
    if (samples > INT32_MAX || (uint64_t(samples) + 5) * 4 > UINT32_MAX) return false;
    header.pointCount = LONG(pointCount);
    header.sampleCount = LONG(samples);
    header.blockBytes = DWORD((samples + 5) * 4);
    return true;
}

}  // namespace

bool parseIsfHeader(char* text, IsfHeader& header) {
    // Every keyword is located in the whole text first: cutting a value at its ';'
    // ends the text there for every later search.
    const bool preamble = std::strstr(text, "WFMPRE:") != nullptr;
    const bool pointFormat = std::strstr(text, "PT_FMT ") != nullptr;
    header.envelope = std::strstr(text, "ENV") != nullptr;
    char* xincr = valueOf(text, "XINCR ");
    char* ymult = valueOf(text, "YMULT ");
    char* yoff = valueOf(text, "YOFF ");
    char* yzero = valueOf(text, "YZERO ");
    char* pointCount = valueOf(text, "NR_PT ");
    if (!pointCount) pointCount = valueOf(text, "STOP ");
    char* byteCount = valueOf(text, "BYT_NR ");
    char* encoding = valueOf(text, "ENCDG ");
    char* numberFormat = valueOf(text, "BN_FMT ");
    if (!preamble || !pointFormat || !xincr || !ymult || !yoff || !pointCount) return false;

    for (char* value : {xincr, ymult, yoff, yzero, pointCount, byteCount, encoding, numberFormat})
        cutAtSemicolon(value);
    if (!oneSignedByte(byteCount, encoding, numberFormat)) return false;
    if (!takePointCount(textToInteger(pointCount), header)) return false;
    header.xincr = textToReal(xincr);
    header.ymult = textToReal(ymult);
    header.yzero = yzero ? textToReal(yzero) : 0.0;
    header.yoff = roundLong(textToReal(yoff));
    return true;
}
