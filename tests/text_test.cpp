// Text made safe for a terminal, XML and JSON by one rule, and decimal numbers read
// by one parser, as the host and the simulated scope use them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "text/decimal.h"
#include "text/safe_json.h"
#include "text/safe_text.h"

namespace {

using text::Format;

// What each format may not hold, byte by byte as \xNN; the terminal's line besides
// holds no invisible format control. XML and JSON keep those.
TEST(SafeText, EachFormatEscapesWhatItMayNotHold) {
    const struct {
        std::string text, terminal, document;  // document: XML and JSON alike
    } cases[] = {
        {"plain text", "plain text", "plain text"},
        {"\x1b[2Jgone", "\\x1b[2Jgone", "\\x1b[2Jgone"},
        {std::string("nul\0.", 5), "nul\\x00.", "nul\\x00."},
        {"tab\tnew\nline\r", "tab\\x09new\\x0aline\\x0d", "tab\\x09new\\x0aline\\x0d"},
        {"del\x7f", "del\\x7f", "del\\x7f"},
        {"c1 \xc2\x9b" "31m \xc2\x85", "c1 \\xc2\\x9b31m \\xc2\\x85", "c1 \\xc2\\x9b31m \\xc2\\x85"},
        {"Messung \xc3\xa4 \xe2\x82\xac \xc2\xb5s \xf0\x9f\x93\x88", "Messung \xc3\xa4 \xe2\x82\xac \xc2\xb5s \xf0\x9f\x93\x88",
         "Messung \xc3\xa4 \xe2\x82\xac \xc2\xb5s \xf0\x9f\x93\x88"},
        {"bad \xff\xc3", "bad \\xff\\xc3", "bad \\xff\\xc3"},
        {"cut \xe2\x82!", "cut \\xe2\\x82!", "cut \\xe2\\x82!"},
        {"overlong \xe0\x80\xaf \xc0\x80", "overlong \\xe0\\x80\\xaf \\xc0\\x80", "overlong \\xe0\\x80\\xaf \\xc0\\x80"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80", "surrogate \\xed\\xa0\\x80"},
        {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80", "beyond \\xf4\\x90\\x80\\x80"},
        {"U+FFFE \xef\xbf\xbe U+FFFF \xef\xbf\xbf", "U+FFFE \\xef\\xbf\\xbe U+FFFF \\xef\\xbf\\xbf",
         "U+FFFE \\xef\\xbf\\xbe U+FFFF \\xef\\xbf\\xbf"},
        {"U+FDD0 \xef\xb7\x90 U+1FFFF \xf0\x9f\xbf\xbf", "U+FDD0 \\xef\\xb7\\x90 U+1FFFF \\xf0\\x9f\\xbf\\xbf",
         "U+FDD0 \\xef\\xb7\\x90 U+1FFFF \\xf0\\x9f\\xbf\\xbf"},
        {"U+FFFD \xef\xbf\xbd", "U+FFFD \xef\xbf\xbd", "U+FFFD \xef\xbf\xbd"},
        // Bidirectional controls: RLO, LRI, PDI, RLM, ALM.
        {"a\xe2\x80\xae" "cba \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f \xd8\x9c",
         "a\\xe2\\x80\\xaecba \\xe2\\x81\\xa6x\\xe2\\x81\\xa9 \\xe2\\x80\\x8f \\xd8\\x9c",
         "a\xe2\x80\xae" "cba \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f \xd8\x9c"},
        // Zero-width: space, joiner, word joiner, no-break space; the soft hyphen; a tag.
        {"z\xe2\x80\x8b\xe2\x80\x8d\xe2\x81\xa0\xef\xbb\xbf\xc2\xad\xf3\xa0\x80\x81",
         "z\\xe2\\x80\\x8b\\xe2\\x80\\x8d\\xe2\\x81\\xa0\\xef\\xbb\\xbf\\xc2\\xad\\xf3\\xa0\\x80\\x81",
         "z\xe2\x80\x8b\xe2\x80\x8d\xe2\x81\xa0\xef\xbb\xbf\xc2\xad\xf3\xa0\x80\x81"},
        {"back\\slash", "back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::safeText(c.text, Format::terminal), c.terminal) << c.text;
        EXPECT_EQ(text::shown(c.text), c.terminal) << c.text;
        EXPECT_EQ(text::safeText(c.text, Format::xml), c.document) << c.text;
        EXPECT_EQ(text::safeText(c.text, Format::json), c.document) << c.text;
    }
}

// 7-bit text: what the terminal holds below 0x80 stays, every byte above is escaped.
TEST(SafeText, AsciiEscapesEveryByteFromEighty) {
    const struct {
        std::string text, ascii;
    } cases[] = {
        {"plain; text 'quoted' \\", "plain; text 'quoted' \\"},
        {"\x1b[2J del\x7f", "\\x1b[2J del\\x7f"},
        {"Messung \xc3\xa4 \xe2\x82\xac", "Messung \\xc3\\xa4 \\xe2\\x82\\xac"},
        {"bad \xff", "bad \\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::safeText(c.text, Format::ascii), c.ascii) << c.text;
}

TEST(SafeText, XmlTakesItsMarkupCharactersAsEntities) {
    const struct {
        std::string text, escaped;
    } cases[] = {
        {"a&b<c>", "a&amp;b&lt;c&gt;"},
        {"say \"it's\"", "say &quot;it&apos;s&quot;"},
        {"x]]>y", "x]]&gt;y"},
        {"bell\a & \xef\xbf\xbe", "bell\\x07 &amp; \\xef\\xbf\\xbe"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::xmlEscaped(c.text), c.escaped) << c.text;
}

// Every text of a JSON value, at any depth and as a key, by the JSON rule; the
// rest as it was. The dump of the original fails, the safe one's does not.
TEST(SafeText, AJsonValueHasEveryTextMadeSafe) {
    const nlohmann::ordered_json value = {
        {"name", "w\xff"}, {"k\xfe", {1, "c\x01", {{"deep", "\xef\xbf\xbe"}}}}, {"n", 2.5}, {"b", true}};
    EXPECT_THROW((void)value.dump(), nlohmann::json::exception);
    const nlohmann::ordered_json safe = text::safeJson(value);
    EXPECT_EQ(safe.dump(), R"({"name":"w\\xff","k\\xfe":[1,"c\\x01",{"deep":"\\xef\\xbf\\xbe"}],"n":2.5,"b":true})");
    const nlohmann::json unordered = text::safeJson(nlohmann::json{{"file", "a\xc3"}});
    EXPECT_EQ(unordered["file"], "a\\xc3");
}

// IEEE 488.2 decimal numeric data, NR1, NR2, NR3 and their mixes, and nothing else.
TEST(Decimal, TheFormsOfDecimalNumericDataAreTakenAndNoOther) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"5", true, 5},          {"+5", true, 5},           {"-7", true, -7},           {"7.0", true, 7},
        {"1.5", true, 1.5},      {".5", true, 0.5},         {"5.", true, 5},            {"-.25", true, -0.25},
        {"+10", true, 10},       {"2.0000E-02", true, 0.02}, {"6.5e-10", true, 6.5e-10}, {"-.56E+4", true, -5600},
        {"+2.0 e5", true, 2e5},  {"1.5E 3", true, 1500},    {"1e +2", true, 100},       {"0007", true, 7},
        {" 1.5", true, 1.5},     {"1.5 \t", true, 1.5},     {"\r1\v", true, 1},         {"1e-400", true, 0},
        {"123456789012345678901234567890", true, 123456789012345678901234567890.0},
        {"", false, 0},          {" ", false, 0},           {"-", false, 0},            {".", false, 0},
        {"+.", false, 0},        {"e5", false, 0},          {"1e", false, 0},           {"1e+", false, 0},
        {"1.5.2", false, 0},     {"--1", false, 0},         {"+-1", false, 0},          {"- 1", false, 0},
        {"1 2", false, 0},       {"1,2", false, 0},         {"1.5x", false, 0},         {"0x10", false, 0},
        {"#H10", false, 0},      {"inf", false, 0},         {"nan", false, 0},          {"1e400", false, 0},
        {"1.5\n", false, 0},     {"\n1", false, 0},         {"1,5", false, 0},          {"1e2.5", false, 0},
    };
    for (const auto& c : cases) {
        double value = -1;
        EXPECT_EQ(text::parseDecimal(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    double value = 1;
    ASSERT_TRUE(text::parseDecimal("-1e-400", value));
    EXPECT_TRUE(value == 0 && std::signbit(value)) << "a negative number too small is -0";
    // Too large or too small by its digits, whatever its exponent says.
    EXPECT_FALSE(text::parseDecimal("1" + std::string(400, '0') + "e-1", value));
    ASSERT_TRUE(text::parseDecimal("0." + std::string(399, '0') + "1e+10", value));
    EXPECT_EQ(value, 0);
}

}  // namespace
