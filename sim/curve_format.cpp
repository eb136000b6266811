/*
 * Converts between the 8-bit levels of a waveform and the text or binary block that carries them
 * in a message. encodeCurve() builds what is sent. The other direction takes two steps over the
 * same arguments and format: checkCurve() finds the point count or the reason to refuse, and
 * decodeCurve() then fills a buffer the caller has sized from that count. Both directions share
 * pointScale() and levelZero(), so a change to either moves sent and received values together.
 */
#include "sim/curve_format.h"

#include <cmath>
#include <cstring>

#include "sim/keywords.h"
#include "sim/message.h"
#include "sim/status.h"
#include "text/decimal.h"

namespace sim {

namespace {

struct Named {
    Encoding encoding;
    const char* keyword;
};

// The short forms all differ, so no abbreviation fits two entries; a new entry must keep that,
// since encodingNamed() returns the first match.
constexpr Named encodings[] = {
    {Encoding::ascii, "ASCii"},
    {Encoding::signedMsbFirst, "RIBinary"},
    {Encoding::positiveMsbFirst, "RPBinary"},
    {Encoding::signedLsbFirst, "SRIbinary"},
    {Encoding::positiveLsbFirst, "SRPbinary"},
};

// The level of a point value: its most significant byte.
int8_t levelOf(int value, const DataFormat& format) {
    // The shift rounds down, not towards zero: at width 2 in ASCII, 1300 gives level 5 and -1
    // gives level -1. At width 1 the shift is 0 and the value is the level.
    return int8_t((value - levelZero(format)) >> (8 * (format.width - 1)));
}

int lowestPoint(const DataFormat& format) { return -128 * pointScale(format); }
int highestPoint(const DataFormat& format) { return 128 * pointScale(format) - 1; }

enum class Point { sound, beyondRange, notANumber };

// An ASCII point's value: a decimal number, rounded to the nearest integer, within
// the format's range.
Point pointOf(const DataFormat& format, std::string_view text, int& value) {
    double number;
    if (!text::parseDecimal(text, number)) return Point::notANumber;
    // Rounding comes before the range check, so at width 1 the number 127.4 is taken as 127, while
    // 127.5 becomes 128 and is refused.
    number = std::round(number);
    if (number < lowestPoint(format) || number > highestPoint(format)) return Point::beyondRange;
    value = int(number);
    return Point::sound;
}

}  // namespace

const char* encodingKeyword(Encoding encoding) {
    for (const Named& named : encodings)
        if (named.encoding == encoding) return named.keyword;
    return "";
}

std::optional<Encoding> encodingNamed(std::string_view keyword) {
    for (const Named& named : encodings)
        if (isAbbreviation(keyword, named.keyword))
            return named.encoding;
    return std::nullopt;
}

bool isBinary(Encoding encoding) { return encoding != Encoding::ascii; }
bool isPositive(Encoding encoding) {
    return encoding == Encoding::positiveMsbFirst || encoding == Encoding::positiveLsbFirst;
}
bool isLsbFirst(Encoding encoding) {
    return encoding == Encoding::signedLsbFirst || encoding == Encoding::positiveLsbFirst;
}

int pointScale(const DataFormat& format) { return format.width == 2 ? 256 : 1; }

int levelZero(const DataFormat& format) { return isPositive(format.encoding) ? 128 * pointScale(format) : 0; }

// A level is sent as level * scale + zero. Level 5 at width 2 is 1280 signed and 34048 positive.
// With no levels the ASCII form is an empty string and the binary form is the bare header "#10".
std::string encodeCurve(const DataFormat& format, const int8_t* levels, size_t count, int blockDigits) {
    int scale = pointScale(format);
    int zero = levelZero(format);
    if (!isBinary(format.encoding)) {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            if (i) text += ',';
            text += std::to_string(int(levels[i]) * scale + zero);
        }
        return text;
    }
    std::string length = std::to_string(count * format.width);
    // The header is '#', the number of length digits, then the length in bytes: 500 levels at
    // width 2 give "#41000". A forced digit count replaces only that one digit and leaves the
    // length as it is, and it must be 0 to 9 to remain a digit.
    int digits = blockDigits >= 0 ? blockDigits : int(length.size());
    std::string block = "#" + std::string(1, char('0' + digits)) + length;
    size_t start = block.size();
    // Room for the line feed that ends a reply, so that it does not move the block.
    block.reserve(start + count * format.width + 1);
    block.resize(start + count * format.width);
    char* out = block.data() + start;
    if (format.width == 1) {
        // A 1-byte point is its level, offset by half its range when positive.
        std::memcpy(out, levels, count);
        // Flipping the top bit equals adding 128 within a byte: level 5 becomes 133 and level -128
        // becomes 0.
        if (zero)
            for (size_t i = 0; i < count; ++i) out[i] = char(out[i] ^ 0x80);
        return block;
    }
    for (size_t i = 0; i < count; ++i) {
        // Going through unsigned keeps the two's complement bits for the byte split: level -1 at
        // width 2 is -256, sent as FF 00 with the high byte first.
        unsigned value = unsigned(int(levels[i]) * scale + zero);
        if (isLsbFirst(format.encoding)) {
            *out++ = char(value);
            *out++ = char(value >> 8);
        } else {
            *out++ = char(value >> 8);
            *out++ = char(value);
        }
    }
    return block;
}

CurveCheck checkCurve(const DataFormat& format, const std::vector<std::string_view>& arguments) {
    // Only a lone argument counts as a block; a block followed by anything else is refused in a
    // binary format as not being one.
    bool block = arguments.size() == 1 && !arguments[0].empty() && arguments[0][0] == '#';
    if (isBinary(format.encoding)) {
        if (!block) return {0, events::dataTypeError, "binary curve data must be a definite-length block"};
        auto data = blockData(arguments[0]);
        if (!data) return {0, events::invalidBlockData, "the block's length does not match its bytes"};
        if (data->size() % format.width != 0) return {0, events::invalidBlockData, "an odd byte count for 2-byte points"};
        return {data->size() / format.width, 0, ""};
    }
    if (block) return {0, events::dataTypeError, "ASCII curve data must be numbers, not a block"};
    for (size_t i = 0; i < arguments.size(); ++i) {
        int value;
        switch (pointOf(format, arguments[i], value)) {
        case Point::beyondRange:
            return {0, events::dataOutOfRange, "point " + std::to_string(i + 1) + " is beyond " +
                                                   std::to_string(lowestPoint(format)) + ".." +
                                                   std::to_string(highestPoint(format))};
        case Point::notANumber: return {0, events::dataTypeError, "point " + std::to_string(i + 1) + " is not a number"};
        case Point::sound: break;
        }
    }
    return {arguments.size(), 0, ""};
}

// The arguments must have passed checkCurve() with the same format. The results of pointOf() and
// blockData() are used here without a test, and dereferencing an empty optional would be
// undefined.
void decodeCurve(const DataFormat& format, const std::vector<std::string_view>& arguments, int8_t* levels) {
    if (!isBinary(format.encoding)) {
        for (size_t i = 0; i < arguments.size(); ++i) {
            int value = 0;
            pointOf(format, arguments[i], value);
            levels[i] = levelOf(value, format);
        }
        return;
    }
    const std::string_view data = *blockData(arguments[0]);
    const size_t count = data.size() / format.width;
    // A point's level is its most significant byte, which a positive integer
    // carries offset by half its range.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (format.width == 1) {
        std::memcpy(levels, bytes, count);
    } else {
        // Points at the high byte of the first point, so that index 2 * i meets the high byte of
        // each one; the low bytes are dropped.
        const unsigned char* high = bytes + (isLsbFirst(format.encoding) ? 1 : 0);
        for (size_t i = 0; i < count; ++i) levels[i] = int8_t(high[2 * i]);
    }
    if (isPositive(format.encoding))
        for (size_t i = 0; i < count; ++i) levels[i] = int8_t(levels[i] ^ 0x80);
}

}  // namespace sim
