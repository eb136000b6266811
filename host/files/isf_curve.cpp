/*
 * Finds the curve data in an ISF file and turns it into 16-bit levels. placeCurve locates the data
 * and, for a binary block, checks its length against the file and the header's point count. Binary
 * levels are then widened from bytes or put into machine order, while text levels are counted with
 * asciiCount and decoded with decodeAscii. Functions that can fail return a message, empty on
 * success.
 */
#include "host/files/isf_curve.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "host/files/field_numbers.h"

namespace wavefile {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool onlyEnding(std::string_view rest) {
    for (char c : rest)
        if (!blank(c) && c != ';') return false;
    return true;
}

// An envelope needs an even number of levels. When its stated count is odd, the even number below
// it fits: 1001 points accept 1000 levels but not 1001.
bool levelCountFits(const IsfFormat& format, uint64_t levels) {
    if (levels == format.points) return !format.envelope || levels % 2 == 0;
    return format.envelope && levels == format.points / 2 * 2;
}

std::string levelCountTrouble(const IsfFormat& format, uint64_t levels, bool block) {
    if (levelCountFits(format, levels)) return "";
    const std::string count = std::to_string(levels);
    if (format.envelope && levels % 2 != 0)
        return "CURVE: an envelope of " + count + " levels is no whole number of (lower, upper) pairs";
    return "NR_PT " + std::to_string(format.points) + " does not match " +
           (block ? "the curve block of " + count + (format.envelope ? " envelope levels" : " points")
                  : "the curve's " + count + " values");
}

// start holds the file's bytes from curveAt on, at least as far as the block's length field. For
// text data, levels stays 0, because the values have to be counted first.
std::string placeCurve(std::string_view start, uint64_t curveAt, uint64_t fileSize, const IsfFormat& format,
                       CurvePlace& place) {
    place = {};
    if (format.ascii) {
        place.dataAt = curveAt;
        place.bytes = fileSize - curveAt;
        return "";
    }
    if (start.empty() || start[0] != '#') return "CURVE: its data is not a block starting with '#'";
    if (start.size() < 2 || start[1] < '0' || start[1] > '9') return "CURVE: the block has no digit count after '#'";
    // In "#41000" the digit 4 says that four digits follow; the length is 1000 and the data begin
    // at curveAt + 6.
    const std::size_t digits = std::size_t(start[1] - '0');
    uint64_t length = 0;
    if (digits == 0) return "CURVE: a block of no stated length (#0) is not read";
    if (start.size() < 2 + digits) return "CURVE: the file ends in the block's length";
    // wholeNumber also takes signs, blanks and exponents, so "1e2" would pass as 100; the second
    // test admits plain digits only. The limit allows two bytes for each point.
    if (!wholeNumber(start.substr(2, digits), largestPointCount * 2, length) ||
        start.substr(2, digits).find_first_not_of("0123456789") != std::string_view::npos)
        return "CURVE: the block's length \"" + std::string(start.substr(2, digits)) + "\" is not " +
               std::to_string(digits) + " digits";
    place.dataAt = curveAt + 2 + digits;
    // Compared with the bytes that remain, so no sum with a large length can overflow. As start
    // comes from the file itself, dataAt is not beyond its end and the difference does not wrap.
    if (length > fileSize - place.dataAt)
        return "CURVE: the block says " + std::to_string(length) + " bytes, the file holds " +
               std::to_string(fileSize - place.dataAt) + " after its length";
    place.bytes = length;
    const unsigned width = unsigned(format.bytesPerPoint);
    if (length % width != 0)
        return "CURVE: a block of " + std::to_string(length) + " bytes is no whole number of " +
               std::to_string(width) + "-byte points";
    place.levels = length / width;
    return levelCountTrouble(format, place.levels, true);
}

// The byte 0xFF becomes -1 when signed and 255 when unsigned; levels needs room for count values.
void widenBytes(const unsigned char* bytes, std::size_t count, const IsfFormat& format, int16_t* levels) {
    if (format.isSigned)
        for (std::size_t i = 0; i < count; ++i) levels[i] = int16_t(int8_t(bytes[i]));
    else
        for (std::size_t i = 0; i < count; ++i) levels[i] = int16_t(bytes[i]);
}

void toMachineOrder(int16_t* levels, std::size_t count, const IsfFormat& format) {
    // Nothing to do when file and machine agree on the order. Otherwise each pair of bytes is
    // swapped, 0x1234 to 0x3412, in unsigned form so that the right shift brings in no sign bits.
    if (format.msbFirst == (std::endian::native == std::endian::big)) return;
    for (std::size_t i = 0; i < count; ++i) {
        const auto word = uint16_t(levels[i]);
        levels[i] = int16_t(uint16_t(word << 8 | word >> 8));
    }
}

// Counts commas and not valid numbers: "1,2,3;" gives 3, and "1,,2" gives 3 as well, its empty
// value being refused later by decodeAscii. Blank text gives 0.
uint64_t asciiCount(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (blank(text[end - 1]) || text[end - 1] == ';')) --end;
    if (trimmed(text.substr(0, end)).empty()) return 0;
    uint64_t commas = 0;
    for (std::size_t i = 0; i < end; ++i) commas += text[i] == ',';
    return commas + 1;
}

// count must not exceed what asciiCount gives for the same text: after the last value, at lies
// beyond the end, and another substr would throw.
std::string decodeAscii(std::string_view text, const IsfFormat& format, int16_t* levels, uint64_t count) {
    std::size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        std::size_t end = text.find(',', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view value = trimmed(text.substr(at, end - at));
        if (i + 1 == count)
            while (!value.empty() && value.back() == ';') value = trimmed(value.substr(0, value.size() - 1));
        double level = 0;
        const double lowest = format.lowestLevel(), highest = format.highestLevel();
        if (!decimalNumber(value, level) || level != std::floor(level) || level < lowest || level > highest)
            return "CURVE: point " + std::to_string(i) + " \"" + std::string(value.substr(0, 20)) +
                   "\" is not a level from " + std::to_string(format.lowestLevel()) + " to " +
                   std::to_string(format.highestLevel());
        // The steps through int32_t and uint16_t keep the bit pattern of unsigned levels above
        // 32767: 40000 is stored as -25536 and reads as 40000 again when taken as uint16_t.
        levels[i] = int16_t(uint16_t(int32_t(level)));
        at = end + 1;
    }
    return "";
}

}  // namespace wavefile
