/*
 * Turns the commands of a split header into a checked IsfFormat. isfFormatOf first gathers the
 * interpreted preamble fields under their canonical names, then settles the enumerated ones, the
 * point count and the real numbers, and last tests the numbers together. The later tests need the
 * earlier results: the range of levels follows from width and sign, the span of times from the
 * point count. It returns at the first error with the format partly filled, so a caller must not
 * use it then.
 */
#include "host/files/isf_format.h"

#include <cmath>
#include <map>

#include "host/files/field_numbers.h"

namespace wavefile {

namespace {

// `full` is the name that values are stored and looked up under; `brief` is the one other spelling
// accepted. Forms in between, such as "YMUL", do not match.
struct Name {
    const char* full;
    const char* brief;
};
constexpr Name names[] = {{"BYT_NR", "BYT_N"}, {"BIT_NR", "BIT_N"}, {"ENCDG", "ENC"},  {"BN_FMT", "BN_F"},
                          {"BYT_OR", "BYT_O"}, {"NR_PT", "NR_P"},   {"WFID", "WFI"},   {"PT_FMT", "PT_F"},
                          {"XUNIT", "XUN"},    {"XINCR", "XIN"},    {"XZERO", "XZE"},  {"PT_OFF", "PT_O"},
                          {"YUNIT", "YUN"},    {"YMULT", "YMU"},    {"YOFF", "YOF"},   {"YZERO", "YZE"}};

// The last value of every interpreted field, by canonical name.
using Values = std::map<std::string, std::string>;

std::string shownValue(const std::string& value) {
    return value.size() > 40 ? value.substr(0, 40) + "..." : value;
}

// One of the words (long or short form, any case) of an enumerated field.
struct Choice {
    const char* full;
    const char* brief;
    int meaning;
};

// An absent field is no error here: `meaning` keeps the default the caller put in it. The lookup
// is by exact name, so `field` must be the canonical one, while the value is compared in any case
// but with its quotes, if it has them.
std::string choose(const Values& values, const char* field, std::initializer_list<Choice> choices,
                   const char* expected, int& meaning) {
    auto found = values.find(field);
    if (found == values.end()) return "";
    for (const Choice& choice : choices)
        if (sameWord(found->second, choice.full) || sameWord(found->second, choice.brief)) {
            meaning = choice.meaning;
            return "";
        }
    return std::string(field) + " " + shownValue(found->second) + ": " + expected;
}

// A real field: absent (it keeps `value`, unless it is required), or finite.
std::string real(const Values& values, const char* field, bool required, double& value) {
    auto found = values.find(field);
    if (found == values.end()) return required ? std::string("no ") + field + " field" : "";
    if (!decimalNumber(found->second, value))
        return std::string(field) + " " + shownValue(found->second) + ": not a finite number";
    return "";
}

void text(const Values& values, const char* field, std::string& value) {
    auto found = values.find(field);
    if (found != values.end()) value = unquoted(found->second);
}

}  // namespace

int32_t IsfFormat::lowestLevel() const { return isSigned ? (bytesPerPoint == 1 ? -128 : -32768) : 0; }
int32_t IsfFormat::highestLevel() const {
    return isSigned ? (bytesPerPoint == 1 ? 127 : 32767) : (bytesPerPoint == 1 ? 255 : 65535);
}

std::string unlikeTheFamily(const IsfFormat& format) {
    std::string traits;
    const auto add = [&traits](bool holds, const char* trait) {
        if (holds) traits += (traits.empty() ? "" : ", ") + std::string(trait);
    };
    add(format.bytesPerPoint == 2, "2-byte points");
    add(!format.isSigned, "unsigned points (RP)");
    add(format.ascii, "an ASCII curve");
    add(!format.familyNames, "short or lower-case field names");
    // headerBytes is the offset of the curve's data, so it counts CURVE and its blank too.
    add(format.headerBytes > 390, "a header longer than 390 bytes");
    add(format.envInTexts && !format.envelope, "ENV in a text of a plain waveform");
    add(format.axis.xzero != 0, "a time origin (XZERO)");
    add(format.axis.ptOff != 0, "a point offset (PT_OFF)");
    // Rounding changes a YOFF of 12.5 but not one of 12, so just the former is listed.
    add(format.yoff != std::round(format.yoff), "a YOFF between levels");
    return traits;
}

std::string canonicalField(std::string_view name) {
    for (const Name& known : names)
        if (sameWord(name, known.full) || sameWord(name, known.brief)) return known.full;
    return "";
}

std::string isfFormatOf(const IsfHeader& header, IsfFormat& format) {
    format = {};
    Values values;
    format.headerBytes = header.curveAt;
    for (const IsfCommand& command : header.commands) {
        // This looks at the values of all commands, also outside the preamble, and in upper case
        // only. The PT_FMT of an envelope sets it as well, which is why unlikeTheFamily reports it
        // for plain waveforms alone.
        if (command.value.find("ENV") != std::string::npos) format.envInTexts = true;
        if (!inPreamble(command.path)) continue;
        std::string name = canonicalField(fieldName(command.path));
        if (name.empty()) continue;
        values[name] = command.value;
        // The comparison is exact in case: "WFMP:BYT_NR" and "WFMPRE:byt_nr" both clear the flag.
        // Fields that are not interpreted were passed over above and have no say in it.
        if (fieldName(command.path) != name || command.path.compare(0, 7, "WFMPRE:") != 0) format.familyNames = false;
    }
    // These are the meanings of absent fields: one byte, binary, signed, most significant byte
    // first. Zero `bits` means that BIT_NR was not given, and `point` needs no real default
    // because PT_FMT is required.
    int bytes = 1, bits = 0, encoding = 0, sign = 1, order = 1, point = 0;
    std::string error = choose(values, "BYT_NR", {{"1", "1", 1}, {"2", "2", 2}}, "points of 1 or 2 bytes are read",
                               bytes);
    if (error.empty())
        error = choose(values, "BIT_NR", {{"8", "8", 8}, {"16", "16", 16}}, "points of 8 or 16 bits are read", bits);
    // BIT_NR 16 is refused beside BYT_NR 1, and also when BYT_NR is absent, since `bytes` is then
    // 1.
    if (error.empty() && bits != 0 && bits != 8 * bytes)
        error = "BIT_NR " + values["BIT_NR"] + " does not match BYT_NR " + std::to_string(bytes);
    if (error.empty())
        error = choose(values, "ENCDG", {{"BINARY", "BIN", 0}, {"ASCII", "ASC", 1}}, "the encoding is BIN or ASC",
                       encoding);
    if (error.empty())
        error = choose(values, "BN_FMT", {{"RI", "RI", 1}, {"RP", "RP", 0}},
                       "the number format is RI (signed) or RP (unsigned)", sign);
    if (error.empty())
        error = choose(values, "BYT_OR", {{"MSB", "MSB", 1}, {"LSB", "LSB", 0}}, "the byte order is MSB or LSB", order);
    if (error.empty() && !values.count("PT_FMT")) error = "no PT_FMT field";
    if (error.empty())
        error = choose(values, "PT_FMT", {{"Y", "Y", 0}, {"ENV", "ENV", 1}}, "the point format is Y or ENV", point);
    if (!error.empty()) return error;
    format.bytesPerPoint = bytes;
    format.isSigned = sign == 1;
    format.msbFirst = order == 1;
    format.ascii = encoding == 1;
    format.envelope = point == 1;

    auto count = values.find("NR_PT");
    if (count == values.end()) return "no NR_PT field";
    if (!wholeNumber(count->second, largestPointCount, format.points) || format.points == 0)
        return "NR_PT " + shownValue(count->second) + ": not a count of points from 1 to " +
               std::to_string(largestPointCount);
    // The pointers lead straight into `format`, so an optional field that is absent keeps the
    // value from the reset at the top.
    for (auto [field, required, value] : {std::tuple{"XINCR", true, &format.axis.xincr},
                                          std::tuple{"XZERO", false, &format.axis.xzero},
                                          std::tuple{"PT_OFF", false, &format.axis.ptOff},
                                          std::tuple{"YMULT", true, &format.ymult},
                                          std::tuple{"YOFF", true, &format.yoff},
                                          std::tuple{"YZERO", false, &format.yzero}})
        if (error = real(values, field, required, *value); !error.empty()) return error;
    if (!(format.axis.xincr > 0)) return "XINCR " + values["XINCR"] + ": the time between points is above 0";
    // A negative YMULT passes, which is why the tests below take absolute values.
    if (format.ymult == 0) return "YMULT " + values["YMULT"] + ": the volts of a level are not 0";
    // Every level's volts and every point's time stay finite numbers.
    const double widest = std::fabs(double(format.lowestLevel())) + double(format.highestLevel());
    if (!std::isfinite((widest + std::fabs(format.yoff)) * std::fabs(format.ymult) + std::fabs(format.yzero)))
        return "YMULT " + values["YMULT"] + ": the volts of the levels are beyond the largest number";
    // The same kind of bound for the times: an index is below NR_PT, so its distance from PT_OFF
    // is at most NR_PT + |PT_OFF|.
    if (!std::isfinite(std::fabs(format.axis.xzero) +
                       format.axis.xincr * (double(format.points) + std::fabs(format.axis.ptOff))))
        return "XINCR " + values["XINCR"] + ": the times of the points are beyond the largest number";
    text(values, "XUNIT", format.xunit);
    text(values, "YUNIT", format.yunit);
    text(values, "WFID", format.wfid);
    return "";
}

}  // namespace wavefile
