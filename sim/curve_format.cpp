#include "sim/curve_format.h"

#include <strings.h>

#include <charconv>

#include "sim/message.h"
#include "sim/status.h"

namespace sim {

namespace {

struct Named {
    Encoding encoding;
    const char* keyword;
};

constexpr Named encodings[] = {
    {Encoding::ascii, "ASCIi"},
    {Encoding::signedMsbFirst, "RIBInary"},
    {Encoding::positiveMsbFirst, "RPBInary"},
    {Encoding::signedLsbFirst, "SRIbinary"},
    {Encoding::positiveLsbFirst, "SRPbinary"},
};

std::string shortForm(std::string_view keyword) {
    size_t end = 0;
    while (end < keyword.size() && !std::islower(static_cast<unsigned char>(keyword[end]))) ++end;
    return std::string(keyword.substr(0, end));
}

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The level of a point value: its most significant byte.
int8_t levelOf(int value, const DataFormat& format) {
    return int8_t((value - levelZero(format)) >> (8 * (format.width - 1)));
}

}  // namespace

const char* encodingKeyword(Encoding encoding) {
    for (const Named& named : encodings)
        if (named.encoding == encoding) return named.keyword;
    return "";
}

std::optional<Encoding> encodingNamed(std::string_view keyword) {
    for (const Named& named : encodings)
        if (sameLetters(keyword, named.keyword) || sameLetters(keyword, shortForm(named.keyword)))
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
    int digits = blockDigits >= 0 ? blockDigits : int(length.size());
    std::string block = "#" + std::string(1, char('0' + digits)) + length;
    size_t start = block.size();
    block.resize(start + count * format.width);
    char* out = block.data() + start;
    for (size_t i = 0; i < count; ++i) {
        unsigned value = unsigned(int(levels[i]) * scale + zero);
        if (format.width == 1) {
            *out++ = char(value);
        } else if (isLsbFirst(format.encoding)) {
            *out++ = char(value);
            *out++ = char(value >> 8);
        } else {
            *out++ = char(value >> 8);
            *out++ = char(value);
        }
    }
    return block;
}

DecodedCurve decodeCurve(const DataFormat& format, const std::vector<std::string_view>& arguments) {
    DecodedCurve curve;
    bool block = arguments.size() == 1 && !arguments[0].empty() && arguments[0][0] == '#';
    if (isBinary(format.encoding)) {
        if (!block) return {{}, events::dataTypeError, "binary curve data must be a definite-length block"};
        auto data = blockData(arguments[0]);
        if (!data) return {{}, events::invalidBlockData, "the block's length does not match its bytes"};
        if (data->size() % format.width != 0)
            return {{}, events::invalidBlockData, "an odd byte count for 2-byte points"};
        size_t count = data->size() / format.width;
        // A point's level is its most significant byte, which a positive integer
        // carries offset by half its range.
        const auto* bytes = reinterpret_cast<const unsigned char*>(data->data());
        const unsigned char offset = isPositive(format.encoding) ? 0x80 : 0;
        if (format.width == 1) {
            curve.levels.assign(bytes, bytes + count);
        } else {
            curve.levels.resize(count);
            const unsigned char* high = bytes + (isLsbFirst(format.encoding) ? 1 : 0);
            for (size_t i = 0; i < count; ++i) curve.levels[i] = int8_t(high[2 * i]);
        }
        if (offset)
            for (int8_t& level : curve.levels) level = int8_t(level ^ offset);
        return curve;
    }
    if (block) return {{}, events::dataTypeError, "ASCII curve data must be numbers, not a block"};
    int lowest = -128 * pointScale(format);
    int highest = 128 * pointScale(format) - 1;
    curve.levels.resize(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view text = arguments[i];
        int value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc::result_out_of_range || (error == std::errc() && end == text.data() + text.size() &&
                                                          (value < lowest || value > highest)))
            return {{}, events::dataOutOfRange, "point " + std::to_string(i + 1) + " is beyond " +
                                                    std::to_string(lowest) + ".." + std::to_string(highest)};
        if (error != std::errc() || end != text.data() + text.size())
            return {{}, events::dataTypeError, "point " + std::to_string(i + 1) + " is not an integer"};
        curve.levels[i] = levelOf(value, format);
    }
    return curve;
}

}  // namespace sim
