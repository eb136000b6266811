// The data formats of the simulated scope: DATA:ENCDG (ASCII, signed and positive
// binary in either byte order) and DATA:WIDTH 1 and 2, for curves read and curves
// written into a reference, and the preamble that describes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/bus_kit.h"
#include "sim/families.h"

namespace {

using kit::messageReply;

// Replies come without headers and with short keywords (RIBI, not RIBINARY), so they can be
// compared as bare values. *CLS empties the event queue, which lets a test read its own events
// alone from ALLEV?.
sim::Scope quietScope(const char* model = "kvx910") {
    sim::Scope scope(*sim::findFamily(model));
    messageReply(scope, "header off;:verbose off;*CLS");
    return scope;
}

// The encoding and width are sent to the scope, while the three flags steer the test's own
// encoder. They have to agree with the keyword, or the expected data is wrong and not the scope.
struct Format {
    const char* encoding;
    int width;
    bool ascii;
    bool positive;
    bool lsbFirst;
};

// Four binary encodings and ASCII, in both widths. The keywords come in mixed case because the
// scope must take them in any case.
const Format formats[] = {
    {"RIBinary", 1, false, false, false}, {"RPBinary", 1, false, true, false}, {"SRIbinary", 1, false, false, true},
    {"SRPbinary", 1, false, true, true},  {"RIBinary", 2, false, false, false}, {"RPBinary", 2, false, true, false},
    {"SRIbinary", 2, false, false, true}, {"SRPbinary", 2, false, true, true},  {"ASCii", 1, true, false, false},
    {"ascii", 2, true, false, false},
};

std::string describe(const Format& f) { return std::string(f.encoding) + " width " + std::to_string(f.width); }

// The value a level is sent as: the level in the most significant byte, positive
// formats offset by half their range.
int pointValue(const Format& f, int8_t level) {
    // Level -3 is sent as -3 in one signed byte and as -3 + 128 = 125 in a positive one. In two
    // bytes it is -768 signed and -768 + 32768 = 32000 positive.
    int scale = f.width == 2 ? 256 : 1;
    return level * scale + (f.positive ? 128 * scale : 0);
}

// The curve data as the format sends it, without the line feed of a reply.
std::string encoded(const Format& f, const std::vector<int8_t>& levels) {
    std::string data;
    for (size_t i = 0; i < levels.size(); ++i) {
        // The conversion to unsigned turns a negative value into its two's complement bits, so the
        // shifts below pick the right bytes: -768 gives 0xFD and 0x00.
        unsigned value = unsigned(pointValue(f, levels[i]));
        if (f.ascii) {
            data += (i ? "," : "") + std::to_string(pointValue(f, levels[i]));
        } else if (f.width == 1) {
            data += char(value);
        } else {
            // The low byte is 0 for any level, since the level fills the high one. A wrong byte
            // order therefore shows at every level but 0.
            char high = char(value >> 8), low = char(value);
            data += f.lsbFirst ? std::string{low, high} : std::string{high, low};
        }
    }
    // ASCII data has no block header, just numbers with commas between them.
    if (f.ascii) return data;
    // The header counts bytes and not points: 500 points of two bytes are 1000 bytes, giving
    // "#41000".
    std::string count = std::to_string(data.size());
    return "#" + std::to_string(count.size()) + count + data;
}

// This reads signed one-byte data only, so callers switch to RIBINARY and width 1 first. For
// "#41000" the count has 4 digits and the data begins at offset 6. The count is not checked
// against the length, so the reply must hold a complete block.
std::vector<int8_t> levelsOf(const std::string& blockReply) {
    size_t digits = size_t(blockReply.at(1) - '0');
    size_t count = std::stoul(blockReply.substr(2, digits));
    const char* data = blockReply.data() + 2 + digits;
    return std::vector<int8_t>(data, data + count);
}

TEST(ScopeCurveFormats, ACurveIsReadInEveryEncodingAndWidth) {
    sim::Scope scope = quietScope();
    // The levels are taken once in the scope's default format, signed single bytes, and are then
    // the measure for every other format.
    std::vector<int8_t> levels = levelsOf(messageReply(scope, "data:source CH2;:curve?"));
    ASSERT_EQ(levels.size(), 1000u);
    for (const Format& f : formats) {
        SCOPED_TRACE(describe(f));
        std::string command = "data:encdg " + std::string(f.encoding) + ";width " + std::to_string(f.width);
        // The source set above stays in force, so the format is all that changes from one curve to
        // the next.
        EXPECT_EQ(messageReply(scope, command + ";:curve?"), encoded(f, levels) + "\n");
    }
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(scope.errors().empty()) << scope.errors().front();
}

// Each encoding by its long form, its short form or an abbreviation between them, the
// one the driver sends ("ribi") among them; a shorter abbreviation is no keyword. A
// message whose encoding is refused still runs its other commands.
TEST(ScopeCurveFormats, TheEncodingsAreNamedByTheirLongOrShortForm) {
    struct Case {
        const char* given;
        const char* taken;  // DATA:ENCDG? in long form, "" when refused
    };
    const Case cases[] = {
        {"ASCI", "ASCII"},    {"ribi", "RIBINARY"},       {"RPBI", "RPBINARY"}, {"sri", "SRIBINARY"},
        {"SRP", "SRPBINARY"}, {"srpbinary", "SRPBINARY"}, {"ASC", "ASCII"},     {"rib", "RIBINARY"},
        {"RPB", "RPBINARY"},  {"SRIB", "SRIBINARY"},      {"SRPB", "SRPBINARY"}, {"ASCII", "ASCII"},
        {"RIBINARY", "RIBINARY"}, {"as", ""},             {"RI", ""},           {"SR", ""},
        {"RIBINARYX", ""},    {"SRIX", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        sim::Scope scope = quietScope();
        messageReply(scope, "data:encdg srpbinary;width 2;:verbose on;:data:encdg " + std::string(c.given) + ";width 1");
        std::string taken = *c.taken ? c.taken : "SRPBINARY";
        EXPECT_EQ(messageReply(scope, "data:encdg?;width?;:allev?"),
                  taken + ";1" + (*c.taken ? ";0,\"No events to report - queue empty\"\n"
                                    : ";224,\"Illegal parameter value; DATA:ENCDG: no such encoding: '" +
                                          std::string(c.given) + "'\"\n"));
    }
}

TEST(ScopeCurveFormats, ACurveWrittenInEveryEncodingAndWidthComesBack) {
    std::vector<int8_t> levels;
    // The levels run from -128 up to 127 and start again at point 257, so the 500 points fill the
    // reference.
    for (int i = 0; i < 500; ++i) levels.push_back(int8_t(i % 256 - 128));  // every level, both extremes
    for (const Format& f : formats) {
        SCOPED_TRACE(describe(f));
        sim::Scope scope = quietScope();
        std::string format = "data:encdg " + std::string(f.encoding) + ";width " + std::to_string(f.width);
        messageReply(scope, "allocate:waveform:REF3 500;:data:target REF3;start 1;:" + format);
        messageReply(scope, "CURVE " + encoded(f, levels));
        ASSERT_TRUE(scope.errors().empty()) << scope.errors().front();
        // The same format in and out must give the same bytes, but a scope that merely echoed them
        // would pass this too.
        EXPECT_EQ(messageReply(scope, "data:source REF3;:curve?"), encoded(f, levels) + "\n");
        // Reading in another format shows that levels were stored and not the bytes received.
        EXPECT_EQ(levelsOf(messageReply(scope, "data:encdg ribinary;width 1;:curve?")), levels);
    }
}

// Every 16-bit point value in every binary encoding: the level kept is the value's
// distance from the format's zero in steps of 256, rounded down.
TEST(ScopeCurveFormats, EveryTwoBytePointValueGivesTheLevelOfItsValue) {
    for (const Format& f : formats) {
        if (f.ascii || f.width != 2) continue;
        SCOPED_TRACE(describe(f));
        sim::Scope scope = quietScope();
        std::string data;
        std::vector<int8_t> expected;
        for (unsigned word = 0; word < 65536; ++word) {
            char high = char(word >> 8), low = char(word);
            data += f.lsbFirst ? std::string{low, high} : std::string{high, low};
            // A positive format has its zero at 32768, so word 0 is -32768. A signed one takes the
            // word's bits as two's complement.
            int value = f.positive ? int(word) - 32768 : int(int16_t(word));
            // C++ division rounds towards zero, so negative values need the second form to round
            // down: -1 gives -(256 / 256) = -1, -256 also gives -1, and -257 gives -(512 / 256) =
            // -2.
            expected.push_back(int8_t(value >= 0 ? value / 256 : -((-value + 255) / 256)));
        }
        // The 65536 points need a reference longer than that, hence the record of 75000.
        messageReply(scope, "allocate:waveform:REF2 75000;:data:target REF2;start 1;:data:encdg " +
                                std::string(f.encoding) + ";width 2");
        // 65536 points of two bytes are 131072 bytes, a count of six digits.
        messageReply(scope, "CURVE #6" + std::to_string(data.size()) + data);
        ASSERT_TRUE(scope.errors().empty()) << scope.errors().front();
        // DATA:STOP limits the reply to the points written and leaves out the rest of the 75000.
        std::vector<int8_t> levels =
            levelsOf(messageReply(scope, "data:source REF2;start 1;stop 65536;encdg ribinary;width 1;:curve?"));
        EXPECT_EQ(levels, expected);
    }
}

// A 2-byte point carries its level in the high byte: the low byte is dropped.
TEST(ScopeCurveFormats, AReferenceKeepsTheHighByteOfATwoBytePoint) {
    sim::Scope scope = quietScope();
    messageReply(scope, "allocate:waveform:REF1 500;:data:target REF1;:data:encdg ascii;width 2");
    std::string points = "32767,-32768,255,-1,256";
    // 495 zeros follow the five points, so the curve fills the reference.
    for (int i = 5; i < 500; ++i) points += ",0";
    messageReply(scope, "CURVE " + points);
    // 32767 is kept as level 127 and comes back as 127 * 256 = 32512. 255 falls to level 0, while
    // -1 rounds down to level -1 and comes back as -256.
    EXPECT_EQ(messageReply(scope, "data:source REF1;stop 5;:curve?"), "32512,-32768,0,-256,256\n");
}

// An ASCII point is decimal numeric data as any other number: a sign, a decimal
// point and an exponent are taken, and the value rounded to the nearest level.
TEST(ScopeCurveFormats, AnAsciiPointTakesEveryDecimalForm) {
    sim::Scope scope = quietScope();
    messageReply(scope, "allocate:waveform:REF1 500;:data:target REF1;:data:encdg ascii;width 1");
    messageReply(scope, "CURVE +5,7.0,-3,.5e1,1.2E+1,-2.5, 4.4 ,126.5e0,-1.28e2");
    EXPECT_TRUE(scope.errors().empty()) << scope.errors()[0];
    EXPECT_EQ(messageReply(scope, "data:source REF1;stop 9;:curve?"), "5,7,-3,5,12,-3,4,127,-128\n");
}

TEST(ScopeCurveFormats, ThePreambleDescribesTheDataAsSent) {
    sim::Scope scope = quietScope();
    // CH2: 0.5 V/div, one division up; REF1 with YOFF -3.
    messageReply(scope, "allocate:waveform:REF1 500;:wfmpre:REF1:yoff -3");
    struct Case {
        const char* format;
        const char* reply;  // BYT_NR;BIT_NR;ENCDG;BN_FMT;BYT_OR, CH2's YMULT;YOFF, REF1's YOFF
    };
    // YMULT times the distance from zero must give the same volts in every format. Width 2 makes
    // the values 256 times larger, so YMULT falls from 0.02 to 0.02 / 256 = 7.8125E-05 and CH2's
    // YOFF grows from 25 to 6400. Positive formats add their zero: 25 + 128 = 153 and 6400 + 32768
    // = 39168.
    const Case cases[] = {
        {"ribinary;width 1", "1;8;BIN;RI;MSB;2.0000E-02;25;-3\n"},
        {"rpbinary;width 1", "1;8;BIN;RP;MSB;2.0000E-02;153;125\n"},
        {"sribinary;width 2", "2;16;BIN;RI;LSB;7.8125E-05;6400;-768\n"},
        {"srpbinary;width 2", "2;16;BIN;RP;LSB;7.8125E-05;39168;32000\n"},
        {"ascii;width 2", "2;16;ASC;RI;MSB;7.8125E-05;6400;-768\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(messageReply(scope, "data:encdg " + std::string(c.format) +
                                          ";:wfmpre:byt_nr?;bit_nr?;encdg?;bn_fmt?;byt_or?;"
                                          ":wfmpre:CH2:ymult?;yoff?;:wfmpre:REF1:yoff?"),
                  c.reply);
    }
    // A preamble written in a format is kept in levels: it reads the same in another.
    messageReply(scope, "data:encdg rpbinary;width 2;:wfmpre:REF1:yoff 33024;ymult 1e-4");
    // YOFF 33024 lies 256 above the positive zero of 32768, which is one level. YMULT goes the
    // other way: 1e-4 per step of 256 to the level is 2.56E-02.
    EXPECT_EQ(messageReply(scope, "data:encdg ribinary;width 1;:wfmpre:REF1:yoff?;ymult?"), "1;2.5600E-02\n");
}

TEST(ScopeCurveFormats, TheWholePreambleAndTheDataSettingsAnswerInOne) {
    sim::Scope scope = quietScope();
    EXPECT_EQ(messageReply(scope, "data:source CH2;:wfmpre?"),
              "1;8;BIN;RI;MSB;\"CH2, 5.0000E-01 V/div, 5.0000E-04 s/div, 1000 points\";1000;Y;\"s\";1.0000E-05;0;"
              "\"V\";2.0000E-02;25;0.0000E+00\n");
    EXPECT_EQ(messageReply(scope, "wfmpre:REF2?"),
              "\"REF2, 0 points\";0;Y;\"s\";1.0000E-05;0;\"V\";2.0000E-02;0;0.0000E+00\n");
    EXPECT_EQ(messageReply(scope, "data?"), "RIB;CH2;1;500000;REF1;1\n");
    EXPECT_EQ(messageReply(scope, "header on;:verbose on;:data?"),
              "DATA:ENCDG RIBINARY;DATA:SOURCE CH2;DATA:START 1;DATA:STOP 500000;DATA:TARGET REF1;DATA:WIDTH 1\n");
    std::string shortHeaders = messageReply(scope, "verbose off;:wfmpre:CH1?");
    EXPECT_EQ(shortHeaders.rfind("WFMP:CH1:WFI \"CH1, 5.0000E-01 V/div", 0), 0u) << shortHeaders;
    EXPECT_NE(shortHeaders.find(";WFMP:CH1:NR_P 1000;WFMP:CH1:PT_F Y;"), std::string::npos) << shortHeaders;
    EXPECT_TRUE(scope.errors().empty()) << scope.errors().front();
}

TEST(ScopeCurveFormats, ACurveOfTheWrongFormIsRefusedAndChangesNothing) {
    struct Case {
        const char* format;
        std::string curve;
        const char* error;
    };
    const Case cases[] = {
        {"ascii;width 1", "1,2,128", "222,\"Data out of range; CURVE: point 3 is beyond -128..127\""},
        {"ascii;width 2", "1,-32769", "222,\"Data out of range; CURVE: point 2 is beyond -32768..32767\""},
        {"ascii;width 1", "1,two", "104,\"Data type error; CURVE: point 2 is not a number\""},
        {"ascii;width 1", "1,0x10", "104,\"Data type error; CURVE: point 2 is not a number\""},
        {"ascii;width 1", "1,127.5", "222,\"Data out of range; CURVE: point 2 is beyond -128..127\""},
        {"ascii;width 1", "#13abc", "104,\"Data type error; CURVE: ASCII curve data must be numbers, not a block\""},
        {"ribinary;width 2", "#13abc", "161,\"Invalid block data; CURVE: an odd byte count for 2-byte points\""},
        {"ribinary;width 1", "1,2", "104,\"Data type error; CURVE: binary curve data must be a definite-length block\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        sim::Scope scope = quietScope();
        messageReply(scope, "allocate:waveform:REF1 500;:data:target REF1;:data:encdg " + std::string(c.format));
        messageReply(scope, "CURVE " + c.curve);
        ASSERT_EQ(scope.errors().size(), 1u);
        EXPECT_EQ(scope.errors()[0], c.error);
        EXPECT_EQ(messageReply(scope, "select:REF1?;:wfmpre:REF1:nr_pt?"), "0;0\n");
    }
}

}  // namespace
