#include "driver/import/isf_header.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "driver/core/rounding.h"
#include "driver/core/text_to_number.h"
#include "driver/import/sample_block.h"
#include "driver/import/scaling.h"

namespace {

// The fields the reader uses, with their long forms; the capitals are the short form.
enum Field { xincr, ymult, yoff, yzero, pointFormat, pointCount, stop, byteCount, encoding, numberFormat, fieldCount };
constexpr const char* fieldNames[fieldCount] = {"XINcr", "YMUlt",  "YOFf",  "YZEro", "PT_Fmt",
                                                "NR_Pt", "STOP",   "BYT_Nr", "ENCdg", "BN_Fmt"};
constexpr const char* preambleName = "WFMPre";

// A mnemonic names `name` when it is its long or its short form, in any letter case.
bool names(const char* mnemonic, size_t length, const char* name) {
    const size_t full = std::strlen(name);
    size_t shortLength = 0;
    while (shortLength < full && !std::islower(static_cast<unsigned char>(name[shortLength]))) ++shortLength;
    return (length == full || length == shortLength) && strncasecmp(mnemonic, name, length) == 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the unit that starts at `at`: the next ';' outside a quoted string.
char* unitEnd(char* at) {
    char quote = 0;
    for (; *at; ++at) {
        if (quote) {
            if (*at == quote) quote = 0;  // a doubled quote closes and opens again
        } else if (*at == '"' || *at == '\'') {
            quote = *at;
        } else if (*at == ';') {
            break;
        }
    }
    return at;
}

struct Fields {
    char* values[fieldCount] = {};
    bool preamble = false;
};

// One unit, "[:]MNEMONIC[:MNEMONIC...] value": its last mnemonic names the field.
void takeUnit(char* unit, Fields& fields) {
    while (isBlank(*unit)) ++unit;
    char* header = unit;
    while (*unit && !isBlank(*unit)) ++unit;
    char* value = unit;
    if (*value) *value++ = '\0';
    while (isBlank(*value)) ++value;
    char* last = header;
    for (char* mnemonic = header; *mnemonic;) {
        char* end = std::strchr(mnemonic, ':');
        const size_t length = end ? size_t(end - mnemonic) : std::strlen(mnemonic);
        if (names(mnemonic, length, preambleName)) fields.preamble = true;
        last = mnemonic;
        if (!end) break;
        mnemonic = end + 1;
    }
    for (int field = 0; field < fieldCount; ++field)
        if (!fields.values[field] && names(last, std::strlen(last), fieldNames[field])) fields.values[field] = value;
}

// The value without blanks around it is `word`, in any letter case.
bool valueIs(const char* value, const char* word) {
    const size_t length = std::strlen(word);
    if (strncasecmp(value, word, length) != 0) return false;
    for (value += length; isBlank(*value); ++value) {
    }
    return *value == '\0';
}

// The curve is read as one signed byte per point; a header that says otherwise
// would be misread, so it is refused. Fields that are absent say nothing.
bool oneSignedByte(const Fields& fields) {
    const char* bytes = fields.values[byteCount];
    const char* format = fields.values[encoding];
    const char* number = fields.values[numberFormat];
    if (bytes && (!isIntegerText(bytes) || textToInteger(bytes) != 1)) return false;
    if (format && !valueIs(format, "BIN") && !valueIs(format, "BINARY")) return false;
    if (number && !valueIs(number, "RI")) return false;
    return true;
}

}  // namespace

bool parseIsfHeader(char* text, IsfHeader& header) {
    Fields fields;
    for (char* unit = text;;) {
        char* end = unitEnd(unit);
        const bool more = *end != '\0';
        *end = '\0';
        takeUnit(unit, fields);
        if (!more) break;
        unit = end + 1;
    }
    const char* count = fields.values[pointCount] ? fields.values[pointCount] : fields.values[stop];
    if (!fields.preamble || !fields.values[pointFormat] || !fields.values[xincr] || !fields.values[ymult] ||
        !fields.values[yoff] || !count || !oneSignedByte(fields))
        return false;

    // Numbers that are no numbers ("NaN", read as 0) or counts that are no integers
    // ("1.0E3", read as 1) would read as plausible values.
    for (const char* real : {fields.values[xincr], fields.values[ymult], fields.values[yoff], fields.values[yzero]})
        if (real && !isRealText(real)) return false;
    if (!isIntegerText(count)) return false;
    header.envelope = valueIs(fields.values[pointFormat], "ENV");
    header.xincr = textToReal(fields.values[xincr]);
    header.ymult = textToReal(fields.values[ymult]);
    header.yzero = fields.values[yzero] ? textToReal(fields.values[yzero]) : 0.0;
    const double offset = textToReal(fields.values[yoff]);
    if (!usableScaling(header.xincr, header.ymult, header.yzero, offset, longRoundingLimit)) return false;
    header.yoff = roundLong(offset);

    const int64_t points = textToInteger(count);
    header.blockBytes = sampleBlockBytes(points, header.envelope);
    if (!header.blockBytes) return false;
    header.pointCount = LONG(points);
    header.sampleCount = LONG(points * (header.envelope ? 2 : 1));
    // An odd envelope is saved a byte short, its pairs whole; the curve holds those bytes.
    header.curveBytes = header.envelope ? header.pointCount / 2 * 2 : header.pointCount;
    return true;
}
