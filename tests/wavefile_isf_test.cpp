// The host's reader of ISF files of every flavour: the product of point width,
// sign, byte order, encoding, point format and field-name forms on small made-up
// files, each compared with the volts and times of the header's formulas; one file
// of ten million points; and every malformed variant refused by name.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/files/isf_file.h"
#include "kit/folder_kit.h"

namespace {

using wavefile::IsfWaveform;

// One combination of the header's choices, from which headerFor(), levelsFor() and fileFor() build
// a matching file. The tests fill it by position, so a field moved or inserted here silently
// changes what {2, true, true, false, false, 0} means.
struct Flavour {
    int bytes;        // 1 or 2
    bool isSigned;    // RI or RP
    bool msb;         // MSB or LSB
    bool ascii;       // ASC or BIN
    bool envelope;    // ENV or Y
    int names;        // 0 long upper case, 1 short lower case, 2 short in mixed case
};

// Spells a field name in the flavour's form. Form 2 lowers every second letter, so BYT_N becomes
// ByT_N and WFMP becomes WfMp; a reader that compares letter case fails on it.
std::string name(const Flavour& f, const char* full, const char* brief) {
    std::string text = f.names == 0 ? full : brief;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (f.names == 1 || (f.names == 2 && i % 2 == 1)) text[i] = char(std::tolower(text[i]));
    return text;
}

// Levels over the whole range of the flavour: both extremes and a spread between.
std::vector<int32_t> levelsFor(const Flavour& f, std::size_t count) {
    const int32_t lowest = f.isSigned ? (f.bytes == 1 ? -128 : -32768) : 0;
    const int32_t highest = f.isSigned ? (f.bytes == 1 ? 127 : 32767) : (f.bytes == 1 ? 255 : 65535);
    // The first two levels are the extremes, and the rest are spread by a multiplication taken
    // modulo the size of the range. For signed bytes level 2 is -128 + 98 = -30 and level 3 is
    // -128 + 19 = -109. The values are the same in every run.
    std::vector<int32_t> levels(count);
    for (std::size_t i = 0; i < count; ++i)
        levels[i] = i == 0 ? lowest : i == 1 ? highest : lowest + int32_t((i * 2654435761u) % uint32_t(highest - lowest + 1));
    return levels;
}

void appendLevel(std::string& bytes, const Flavour& f, int32_t level) {
    // The conversion to unsigned gives the two's complement bits, so signed and unsigned levels
    // share one path. Level -2 in two bytes is 0xFFFE: FF FE with MSB, FE FF with LSB.
    const uint32_t word = uint32_t(level);
    if (f.bytes == 1) {
        bytes += char(word & 0xFF);
    } else if (f.msb) {
        bytes += char(word >> 8 & 0xFF);
        bytes += char(word & 0xFF);
    } else {
        bytes += char(word & 0xFF);
        bytes += char(word >> 8 & 0xFF);
    }
}

// The header's numbers are kept as text because the tests of malformed files search for these
// exact spellings. voltsOf() and timeOf() repeat the same values as literals, so a change here
// must be made there too.
const char* const xincr = "2.0E-7";
const char* const xzero = "-1.25E-5";
const char* const ptOff = "3";
const char* const ymult = "1.5625E-4";
const char* const yoff = "12.5";
const char* const yzero = "-2.5E-1";

// Builds everything up to the space after CURVE and leaves the data to the caller. NR_PT comes
// from the points argument, not from any data, which lets a test state a count its curve does not
// have. The WFID text holds semicolons and doubled quotes, so splitting the header at every
// semicolon would break it.
std::string headerFor(const Flavour& f, std::size_t points) {
    const std::string sep = ";";
    return ":" + name(f, "WFMPRE", "WFMP") + ":" + name(f, "BYT_NR", "BYT_N") + " " + std::to_string(f.bytes) + sep +
           name(f, "BIT_NR", "BIT_N") + " " + std::to_string(8 * f.bytes) + sep + name(f, "ENCDG", "ENC") +
           (f.ascii ? " ASC" : " BIN") + sep + name(f, "BN_FMT", "BN_F") + (f.isSigned ? " RI" : " RP") + sep +
           name(f, "BYT_OR", "BYT_O") + (f.msb ? " MSB" : " LSB") + sep + name(f, "WFID", "WFI") +
           " \"Ch1, DC coupling, 2.0E-1 V/div; 1.0E-6 s/div, \"\"quoted\"\"\"" + sep + name(f, "NR_PT", "NR_P") + " " +
           std::to_string(points) + sep + name(f, "PT_FMT", "PT_F") + (f.envelope ? " ENV" : " Y") + sep +
           name(f, "XUNIT", "XUN") + " \"s\"" + sep + name(f, "XINCR", "XIN") + " " + xincr + sep +
           name(f, "XZERO", "XZE") + " " + xzero + sep + name(f, "PT_OFF", "PT_O") + " " + ptOff + sep +
           name(f, "YUNIT", "YUN") + " \"V\"" + sep + name(f, "YMULT", "YMU") + " " + ymult + sep +
           name(f, "YOFF", "YOF") + " " + yoff + sep + name(f, "YZERO", "YZE") + " " + yzero +
           ";VSCALE 2.0E-1;HSCALE 1.0E-6;HDELAY 0.0E+0;DOMAIN TIME;WFMTYPE ANALOG;:" + name(f, "CURVE", "CURV") + " ";
}

std::string fileFor(const Flavour& f, const std::vector<int32_t>& levels) {
    std::string file = headerFor(f, levels.size());
    if (f.ascii) {
        for (std::size_t i = 0; i < levels.size(); ++i) file += (i ? "," : "") + std::to_string(levels[i]);
    } else {
        std::string block;
        for (int32_t level : levels) appendLevel(block, f, level);
        // A binary block opens with #, the number of digits in its length, then the length itself:
        // 40 points of 2 bytes are 80 bytes and begin with #280.
        const std::string length = std::to_string(block.size());
        file += "#" + std::to_string(length.size()) + length + block;
    }
    return file + "\n";
}

// The steps are those expected of the reader: subtract YOFF, multiply by YMULT, add YZERO. The
// tests compare with EXPECT_EQ, so even an equivalent formula in another order could differ in the
// last bit. Level 100 gives 87.5 * 1.5625E-4 - 0.25, about -0.2363 V.
double voltsOf(int32_t level) { return (double(level) - 12.5) * 1.5625E-4 + -2.5E-1; }
// PT_OFF names the point that lies at XZERO: point 3 is at -1.25E-5 s and point 0 three intervals
// earlier, at -1.31E-5 s.
double timeOf(std::size_t i) { return -1.25E-5 + 2.0E-7 * (double(i) - 3); }

// Gives 2 * 2 * 2 * 2 * 2 * 3 = 96 flavours. Choices without effect on the data are included, such
// as the byte order of one-byte or ASCII points, since the reader must accept them too.
std::vector<Flavour> everyFlavour() {
    std::vector<Flavour> flavours;
    for (int bytes : {1, 2})
        for (bool isSigned : {true, false})
            for (bool msb : {true, false})
                for (bool ascii : {false, true})
                    for (bool envelope : {false, true})
                        for (int names : {0, 1, 2}) flavours.push_back({bytes, isSigned, msb, ascii, envelope, names});
    return flavours;
}

std::string described(const Flavour& f) {
    return std::to_string(f.bytes) + "-byte " + (f.isSigned ? "RI " : "RP ") + (f.msb ? "MSB " : "LSB ") +
           (f.ascii ? "ASC " : "BIN ") + (f.envelope ? "ENV" : "Y") + " names " + std::to_string(f.names);
}

TEST(HostIsfReader, EveryFlavourReadsToTheVoltsAndTimesOfItsHeader) {
    for (const Flavour& f : everyFlavour()) {
        SCOPED_TRACE(described(f));
        // The count must be even, because an envelope's levels are read in pairs and an odd number
        // is refused.
        const std::vector<int32_t> levels = levelsFor(f, 40);
        IsfWaveform read;
        ASSERT_EQ(wavefile::readIsfBytes(fileFor(f, levels), read), "");
        // The raw levels are compared before the volts, so an error in width, sign or byte order
        // shows apart from one in the scaling.
        std::vector<int32_t> back;
        for (std::size_t i = 0; i < read.levels.size(); ++i) back.push_back(read.level(i));
        EXPECT_EQ(back, levels);
        const wavefile::Series series = wavefile::seriesOf(read);
        ASSERT_EQ(series.points(), 40u);
        EXPECT_EQ(series.envelope(), f.envelope);
        for (std::size_t i = 0; i < series.points(); ++i) {
            EXPECT_EQ(series.times[i], timeOf(i)) << i;
            // An envelope's (lower, upper) pairs each stand for two points.
            if (f.envelope) {
                // The division drops the remainder, so i / 2 * 2 is the first level of the pair:
                // points 4 and 5 both take lower from level 4 and volts from level 5. Place
                // decides, not size: in signed bytes levels 2 and 3 are -30 and -109, and the
                // reader must not swap them.
                EXPECT_EQ(series.lower[i], voltsOf(levels[i / 2 * 2])) << i;
                EXPECT_EQ(series.volts[i], voltsOf(levels[i / 2 * 2 + 1])) << i;
            } else {
                EXPECT_EQ(series.volts[i], voltsOf(levels[i])) << i;
            }
        }
        EXPECT_EQ(series.timeUnit, "s");
        EXPECT_EQ(series.valueUnit, "V");
        // A doubled quote inside the text stands for one quote, and the semicolon within it does
        // not end the field.
        EXPECT_EQ(read.format.wfid, "Ch1, DC coupling, 2.0E-1 V/div; 1.0E-6 s/div, \"quoted\"");
        // Fields this reader does not interpret are kept.
        const std::string* scale = wavefile::fieldOf(series, "VSCALE");
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(*scale, "2.0E-1");
        EXPECT_NE(wavefile::fieldOf(series, "WFMTYPE"), nullptr);
    }
}

TEST(HostIsfReader, TheFamilysOwnFilesReadAsTheDriverReadsThem) {
    // The writer's header with its envelope rounding: NR_PT 5, a block of 4 bytes.
    const std::string header =
        ":WFMPRE:BYT_NR 1;BIT_NR 8;ENCDG BIN;BN_FMT RI;BYT_OR MSB;CH1:WFID \"CH1\";NR_PT 5;PT_FMT ENV;XUNIT \"s\";"
        "XINCR 1.0000E-6;PT_OFF 0;YUNIT \"Volts\";YMULT 4.0000E-3;YOFF 12;YZERO 0.0E+0;:DATA:START 1;STOP 5;:CURVE #14";
    IsfWaveform read;
    // The four bytes are the pairs (-3, 7) and (-128, 127). No newline follows the block, so a
    // file that ends with its last level must be accepted.
    ASSERT_EQ(wavefile::readIsfBytes(header + std::string{-3, 7, -128, 127}, read), "");
    const wavefile::Series series = wavefile::seriesOf(read);
    // The header says Volts, which the reader turns into the short unit V.
    EXPECT_EQ(series.valueUnit, "V");
    ASSERT_EQ(series.points(), 4u);
    EXPECT_EQ(series.lower[0], (-3 - 12) * 4.0E-3);
    EXPECT_EQ(series.volts[3], (127 - 12) * 4.0E-3);
    // The header has no XZERO, so the times start from 0 and point 3 lies at 3 * 1E-6 s.
    EXPECT_EQ(series.times[3], 3e-6);
    // A field outside the preamble keeps its group in its name, DATA:STOP rather than STOP.
    ASSERT_NE(wavefile::fieldOf(series, "DATA:STOP"), nullptr);
    EXPECT_EQ(*wavefile::fieldOf(series, "DATA:STOP"), "5");
}

TEST(HostIsfReader, WhatTheDriverWouldNotReadAsWrittenIsNamed) {
    const std::string family =
        ":WFMPRE:BYT_NR 1;BIT_NR 8;ENCDG BIN;BN_FMT RI;BYT_OR MSB;CH1:WFID \"CH1\";NR_PT 2;PT_FMT Y;XUNIT \"s\";"
        "XINCR 1.0000E-6;PT_OFF 0;YUNIT \"Volts\";YMULT 4.0000E-3;YOFF 12;YZERO 0.0E+0;:DATA:START 1;STOP 2;:CURVE #12";
    // Each file is valid and must read without error; traits is the full list that
    // unlikeTheFamily() gives for it, in its fixed order and joined by commas. The empty list
    // belongs to the family's own header. substr(8) cuts off :WFMPRE: so that the long VSCALE text
    // can be put in front of the other fields.
    const struct {
        std::string file;
        const char* traits;
    } cases[] = {
        {family + "ab", ""},
        {fileFor({2, true, false, false, false, 1}, {1, 2}),
         "2-byte points, short or lower-case field names, a time origin (XZERO), a point offset (PT_OFF), a YOFF "
         "between levels"},
        {fileFor({1, false, true, true, false, 0}, {1, 2}),
         "unsigned points (RP), an ASCII curve, a time origin (XZERO), a point offset (PT_OFF), a YOFF between levels"},
        {":WFMPRE:VSCALE \"" + std::string(400, 'x') + "\";" + family.substr(8) + "ab", "a header longer than 390 bytes"},
        {std::string(family).replace(family.find("\"CH1\""), 5, "\"ENV\"") + "ab", "ENV in a text of a plain waveform"},
    };
    for (const auto& c : cases) {
        IsfWaveform read;
        ASSERT_EQ(wavefile::readIsfBytes(c.file, read), "") << c.traits;
        EXPECT_EQ(wavefile::unlikeTheFamily(read.format), c.traits);
    }
}

TEST(HostIsfReader, TheLastOfARepeatedFieldCounts) {
    Flavour f{2, true, true, false, false, 0};
    std::string file = fileFor(f, {100, -100});
    // The header now holds three scales in turn: YMULT 1.5625E-4, YMULT 2.0E-3 and YMU 1.0E-3. The
    // short name counts as the same field, so the last one wins.
    file.insert(file.find(";VSCALE"), ";YMULT 2.0E-3;YMU 1.0E-3");
    IsfWaveform read;
    ASSERT_EQ(wavefile::readIsfBytes(file, read), "");
    EXPECT_EQ(read.format.ymult, 1.0E-3);
    // The kept field follows the same rule and is found under its long name, although the winning
    // entry was spelled YMU.
    EXPECT_EQ(*wavefile::fieldOf(wavefile::seriesOf(read), "YMULT"), "1.0E-3");
}

class HostIsfFile : public kit::FolderTest {};

TEST_F(HostIsfFile, TenMillionPointsOfTwoBytesReadWhole) {
    const Flavour f{2, true, false, false, false, 0};
    const std::size_t points = 10000000;
    std::string block(points * 2, '\0');
    for (std::size_t i = 0; i < points; ++i) {
        // The product is cut to 16 bits, which takes the levels through the whole signed range:
        // point 5 gives 39595, read back as 39595 - 65536 = -25941.
        const uint16_t word = uint16_t(i * 7919);
        block[2 * i] = char(word & 0xFF);
        block[2 * i + 1] = char(word >> 8);
    }
    {
        std::ofstream out(file("large.isf"), std::ios::binary);
        // 10000000 points of 2 bytes are 20000000 bytes, a length of 8 digits, hence #8. Another
        // number of points may need another digit here. The stream closes at the end of this
        // block, so the file is complete before it is read.
        out << headerFor(f, points) << "#8" << points * 2 << block;
    }
    IsfWaveform read;
    ASSERT_EQ(wavefile::readIsfFile(file("large.isf"), read), "");
    ASSERT_EQ(read.levels.size(), points);
    std::size_t wrong = 0;
    // Mismatches are added up and checked once, so a broken reader gives one failure instead of
    // millions.
    for (std::size_t i = 0; i < points; ++i) wrong += read.level(i) != int16_t(uint16_t(i * 7919));
    EXPECT_EQ(wrong, 0u);
    const wavefile::Series series = wavefile::seriesOf(read);
    EXPECT_EQ(series.volts[points - 1], voltsOf(int16_t(uint16_t((points - 1) * 7919))));
    // Times must be computed from the index, not by adding the interval again and again, since
    // rounding errors would build up over ten million additions. The last point lies at about
    // 1.9999867 s.
    EXPECT_EQ(series.times[points - 1], timeOf(points - 1));
}

TEST_F(HostIsfFile, WhatIsNoRegularFileIsSaid) {
    IsfWaveform read;
    EXPECT_EQ(wavefile::readIsfFile(file("absent.isf"), read), "no such file");
    EXPECT_EQ(wavefile::readIsfFile(folder.string(), read), "it is a folder, not a file");
}

struct Malformed {
    const char* what;
    std::string from, to;  // the text replaced in the valid file
    const char* message;   // the start of what the reader says
};

// The reader refuses the file with an error that starts with message, and keeps no levels.
void expectRefused(const std::string& file, const std::string& message) {
    IsfWaveform read;
    const std::string error = wavefile::readIsfBytes(file, read);
    // Only the start is compared, so the messages may go on with more detail. A file read without
    // error gives an empty text and fails here.
    EXPECT_EQ(error.substr(0, message.size()), message) << error;
    EXPECT_TRUE(read.levels.empty());
}

TEST(HostIsfReader, EveryMalformedVariantIsRefusedNamingTheField) {
    const Flavour f{2, true, true, false, false, 0};
    // The block is 8 bytes, the levels 1 to 4 with the high byte first. None of these bytes is a
    // newline, so the last case finds the newline after the block and not one inside it.
    const std::string valid = fileFor(f, {1, 2, 3, 4});
    const std::string block = "#18";
    // Each case changes one thing in the valid file. XINCR 1E308 is itself finite, but point 0
    // lies three intervals before the origin and 3E308 overflows. YMULT 1E305 is refused though
    // levels 1 to 4 would stay finite, since a level of 32767 would not. For #210 the file has 8
    // bytes of levels and the newline, 9 in all.
    const Malformed cases[] = {
        {"width", "BYT_NR 2", "BYT_NR 3", "BYT_NR 3: points of 1 or 2 bytes"},
        {"bits", "BIT_NR 16", "BIT_NR 8", "BIT_NR 8 does not match BYT_NR 2"},
        {"encoding", "ENCDG BIN", "ENCDG HEX", "ENCDG HEX: the encoding"},
        {"number format", "BN_FMT RI", "BN_FMT FP", "BN_FMT FP: the number format"},
        {"byte order", "BYT_OR MSB", "BYT_OR MID", "BYT_OR MID: the byte order"},
        {"point format", "PT_FMT Y", "PT_FMT XY", "PT_FMT XY: the point format"},
        {"no point format", "PT_FMT Y;", "", "no PT_FMT field"},
        {"no count", "NR_PT 4;", "", "no NR_PT field"},
        {"zero count", "NR_PT 4", "NR_PT 0", "NR_PT 0: not a count"},
        {"negative count", "NR_PT 4", "NR_PT -4", "NR_PT -4: not a count"},
        {"huge count", "NR_PT 4", "NR_PT 1000000000", "NR_PT 1000000000: not a count"},
        {"count of text", "NR_PT 4", "NR_PT four", "NR_PT four: not a count"},
        {"count beside the block", "NR_PT 4", "NR_PT 5", "NR_PT 5 does not match the curve block of 4 points"},
        {"no interval", std::string(";XINCR ") + xincr, "", "no XINCR field"},
        {"zero interval", std::string("XINCR ") + xincr, "XINCR 0", "XINCR 0: the time between points"},
        {"negative interval", std::string("XINCR ") + xincr, "XINCR -1E-6", "XINCR -1E-6: the time between points"},
        {"interval nan", std::string("XINCR ") + xincr, "XINCR nan", "XINCR nan: not a finite number"},
        {"interval inf", std::string("XINCR ") + xincr, "XINCR inf", "XINCR inf: not a finite number"},
        {"interval overflow", std::string("XINCR ") + xincr, "XINCR 1E999", "XINCR 1E999: not a finite number"},
        {"interval too long", std::string("XINCR ") + xincr, "XINCR 1E308", "XINCR 1E308: the times of the points"},
        {"origin", std::string("XZERO ") + xzero, "XZERO 5 s", "XZERO 5 s: not a finite number"},
        {"point offset", std::string("PT_OFF ") + ptOff, "PT_OFF x", "PT_OFF x: not a finite number"},
        {"zero scale", std::string("YMULT ") + ymult, "YMULT 0", "YMULT 0: the volts of a level"},
        {"scale overflow", std::string("YMULT ") + ymult, "YMULT 1E305", "YMULT 1E305: the volts of the levels"},
        {"no scale", std::string(";YMULT ") + ymult, "", "no YMULT field"},
        {"offset", std::string("YOFF ") + yoff, "YOFF 1,5", "YOFF 1,5: not a finite number"},
        {"no offset", std::string(";YOFF ") + yoff, "", "no YOFF field"},
        {"zero volts", std::string("YZERO ") + yzero, "YZERO -nan", "YZERO -nan: not a finite number"},
        {"open quote", "YUNIT \"V\"", "YUNIT \"V", "YUNIT: its text has no closing quote"},
        {"no preamble", ":WFMPRE:", ":WAVEFORM:", "no :WFMPRE: (or :WFMP:) header"},
        {"control byte", "WFMTYPE ANALOG", std::string("WFMTYPE ANA\x01LOG"), "WFMTYPE: its value holds a control"},
        {"no block", block, "8", "CURVE: its data is not a block"},
        {"no digit count", block, "#x8", "CURVE: the block has no digit count"},
        {"indefinite block", block, "#0", "CURVE: a block of no stated length"},
        {"length of letters", block, "#2x8", "CURVE: the block's length \"x8\""},
        {"block beyond the file", block, "#210", "CURVE: the block says 10 bytes, the file holds 9 after"},
        {"odd block", block, "#17", "CURVE: a block of 7 bytes is no whole number of 2-byte points"},
        {"more after the block", "\n", "\n:CURVE #10", "the file goes on after the curve block"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = valid;
        // Replaces the first match only. The assertion catches a case whose text no longer occurs
        // in the header, which would otherwise test nothing.
        const std::size_t at = file.find(c.from);
        ASSERT_NE(at, std::string::npos);
        file.replace(at, c.from.size(), c.to);
        expectRefused(file, c.message);
    }
}

TEST(HostIsfReader, MalformedAsciiCurvesEnvelopesAndHeadersAreRefused) {
    const Flavour ascii{1, true, true, true, false, 0};
    const Flavour asciiEnvelope{1, true, true, true, true, 0};
    const Flavour binaryEnvelope{1, true, true, false, true, 0};
    // Points are counted from 0, so in 1,128,3 the refused value is point 1, and 128 is the first
    // level beyond a signed byte. The odd envelopes state NR_PT 3 and hold 3 levels, so the rule
    // of pairs alone refuses them. NR_PT 6 beside 4 envelope levels is refused, whereas the
    // family's NR_PT 5 beside 4 is accepted.
    const struct {
        const char* what;
        std::string file;
        const char* message;
    } cases[] = {
        {"level beyond the width", headerFor(ascii, 3) + "1,128,3", "CURVE: point 1 \"128\" is not a level from -128 to 127"},
        {"a real for a level", headerFor(ascii, 3) + "1,2.5,3", "CURVE: point 1 \"2.5\""},
        {"fewer values", headerFor(ascii, 3) + "1,2", "NR_PT 3 does not match the curve's 2 values"},
        {"no values", headerFor(ascii, 3), "NR_PT 3 does not match the curve's 0 values"},
        {"header without curve", headerFor(ascii, 3).substr(0, 200), "no CURVE: the file ends in its header"},
        {"header too long", ":WFMPRE:VSCALE \"" + std::string(9000, 'x') + "\";:CURVE #10",
         "no CURVE within the first 8192 bytes"},
        {"empty file", "", "no CURVE: the file ends in its header"},
        {"curve with no data", ":WFMPRE:NR_PT 1;:CURVE", "CURVE holds no data"},
        // An envelope's levels come in pairs, whatever NR_PT says.
        {"odd envelope of text", fileFor(asciiEnvelope, {1, 2, 3}),
         "CURVE: an envelope of 3 levels is no whole number of (lower, upper) pairs"},
        {"odd envelope block", fileFor(binaryEnvelope, {1, 2, 3}),
         "CURVE: an envelope of 3 levels is no whole number of (lower, upper) pairs"},
        {"envelope block beside NR_PT", headerFor(binaryEnvelope, 6) + "#14" + std::string(4, '\x01') + "\n",
         "NR_PT 6 does not match the curve block of 4 envelope levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefused(c.file, c.message);
    }
}

}  // namespace
