// The simulated KVX scope: its answers to the driver's commands and queries, its
// signals and curves, and its reference memories.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <numbers>
#include <vector>

#include "kit/bus_kit.h"
#include "sim/families.h"
#include "sim/numbers.h"
#include "sim/signals.h"

namespace {

using kit::messageReply;

// The model has to be one that findFamily knows, since its result is dereferenced at once. A new
// scope answers with headers, so tests that compare bare values send "header off" first.
sim::Scope newScope(const char* model) { return sim::Scope(*sim::findFamily(model)); }

// The data bytes of a definite-length block reply "#<D><count><bytes>\n".
std::vector<int8_t> blockLevels(const std::string& reply) {
    // A reply without the block form gives an empty vector, so a refused curve shows up as a wrong
    // size in the caller's check and no bytes are read from it.
    if (reply.size() < 3 || reply[0] != '#') return {};
    size_t digits = size_t(reply[1] - '0');
    size_t count = std::stoul(reply.substr(2, digits));
    // The length must match exactly: for "#41000" that is 2 + 4 digits + 1000 bytes + the line
    // feed = 1007. This also keeps the copy below within the reply.
    if (reply.size() != 2 + digits + count + 1 || reply.back() != '\n') return {};
    const char* data = reply.data() + 2 + digits;
    // Each byte becomes a signed level whatever the signedness of char: 0xB5 gives -75.
    return std::vector<int8_t>(data, data + count);
}

// The steps share one scope, so each one builds on the settings left by those before it, and
// moving a step changes later answers. Settings may be adjusted: a scale of 0.18 is kept as 0.2,
// giving YMULT 0.2 / 25 = 8.0000E-03. A position of -1.5 divisions is -37.5 levels and is answered
// as -38.
TEST(SimulatedScope, AnswersAHandWrittenSession) {
    struct Step {
        const char* message;
        // The whole reply with its line feed, the answers of one message joined by semicolons; ""
        // when the message sends nothing back.
        const char* reply;
    };
    // CH1 at 0.5 V/div (YMULT 0.5 / 25), CH2 at 0.5 V/div one division up (YOFF 25),
    // 500 us/div (XINCR 500e-6 / 50), 1000 points.
    const Step session[] = {
        {"ID?", "ID ORN/KVX 910,V1.2\n"},
        {"header off;:verbose off;", ""},
        {"data:encdg ribi;start 1;stop 500000;width 1", ""},
        {"data:encdg?;start?;stop?;width?", "RIB;1;500000;1\n"},
        {"data:source CH1", ""},
        {"DATA:SOURCE?", "CH1\n"},
        {"wfmpre:CH1:ymult?", "2.0000E-02\n"},
        {"wfmpre:CH1:xincr?", "1.0000E-05\n"},
        {"wfmpre:CH1:pt_fmt?", "Y\n"},
        {"wfmpre:CH1:yoff?", "0\n"},
        {"acq:mode?;numenv?", "SAMPLE;1\n"},
        {"wfmpre:CH1:nr_pt?", "1000\n"},
        {"wfmpre:CH1:yzero?", "0.0000E+00\n"},
        {"wfmpre:CH1:ymult?;xincr?;pt_fmt?;yoff?", "2.0000E-02;1.0000E-05;Y;0\n"},
        {"WFMPRE:CH2:YOFF?;:wfmpre:ch2:ymult?", "25;2.0000E-02\n"},
        {"WfmPre:Ch2:YOff?;YMUlt?", "25;2.0000E-02\n"},
        {"select:CH1?;CH2?;CH3?;CH4?", "1;1;0;1\n"},
        {"select:MATH1?;MATH2?;MATH3?", "1;0;0\n"},
        {"select:CH3 on;:select:CH3?", "1\n"},
        {"allocate:waveform:REF1?", "0\n"},
        {"allocate:waveform:REF1 15000;:allocate:waveform:REF1?", "15000\n"},
        {"select:REF1?", "0\n"},
        {"acq:mode envelope;:acq:mode?;:wfmpre:CH1:pt_fmt?", "ENV;ENV\n"},
        {"acquire:mode sample;numenv 4;:acq:numenv?", "4\n"},
        {"horizontal:scale 1e-3;:wfmpre:CH1:xincr?", "2.0000E-05\n"},
        {"ch1:scale 0.18;:wfmpre:CH1:ymult?", "8.0000E-03\n"},
        {"ch1:position -1.5;:wfmpre:ch1:yoff?", "-38\n"},
        {"horizontal:recordlength 500;:wfmpre:CH1:nr_pt?", "500\n"},
        {"data:start 101;stop 300;:wfmpre:CH1:nr_pt?", "200\n"},
        {"data:target REF2;:data:target?", "REF2\n"},
        {"no:such:header?;:data:width?", "1\n"},
        {"header on;:verbose on;:wfmpre:CH1:ymult?", "WFMPRE:CH1:YMULT 8.0000E-03\n"},
        {"verbose off;:acq:mode?;numenv?", "ACQ:MOD SAMPLE;ACQ:NUMEN 4\n"},
        {"ID?", "ID ORN/KVX 910,V1.2\n"},
        {"header off;:ID?", "ID ORN/KVX 910,V1.2\n"},
    };
    sim::Scope scope = newScope("kvx910");
    // The step's message is printed on a mismatch, and the loop goes on, so one wrong answer
    // doesn't hide the later ones.
    for (const Step& step : session) EXPECT_EQ(messageReply(scope, step.message), step.reply) << step.message;
    // The unknown header in the session is the one error expected. It didn't stop the data:width?
    // query in the same message, and the error text quotes the header as it was sent.
    ASSERT_EQ(scope.errors().size(), 1u);
    EXPECT_EQ(scope.errors()[0], "113,\"Undefined header; no:such:header?\"");
}

TEST(SimulatedScope, EachFamilyNamesItselfAndOffersItsSources) {
    struct Case {
        const char* model;
        const char* identPrefix;
        // The last source of each kind the model has. The test takes the name with the next digit
        // as missing, so these names must end in a digit below 9.
        const char* lastChannel;
        const char* lastReference;
        const char* lastMath;
    };
    const Case cases[] = {
        {"kvx910", "ORN/KVX 91", "CH4", "REF4", "MATH3"}, {"kvx270", "ORN/KVX 27", "CH4", "REF4", "MATH3"},
        {"kvx920", "ORN/KVX 92", "CH4", "REF4", "MATH3"}, {"kvx930", "ORN/KVX 93", "CH4", "REF4", "MATH3"},
        {"kvx940", "ORN/KVX 94", "CH2", "REF4", "MATH3"}, {"kvx250", "ORN/KVX 25", "CH4", "REF4", "MATH3"},
        {"kvx230", "ORN/KVX 23", "CH2", "REF4", "MATH3"}, {"kvx950", "ORN/KVX 95", "CH2", "REF2", "MATH1"},
    };
    // A family added to the simulator without a row here fails at this line.
    ASSERT_EQ(sim::families().size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        sim::Scope scope = newScope(c.model);
        // The prefix is searched for anywhere in the reply, because the answer opens with "ID "
        // and goes on after the model number.
        EXPECT_NE(messageReply(scope, "ID?").find(c.identPrefix), std::string::npos);
        messageReply(scope, "header off");
        for (const char* last : {c.lastChannel, c.lastReference, c.lastMath}) {
            std::string name = last;
            // The next source after the last: "CH4" gives "CH5", "MATH1" gives "MATH2".
            std::string beyond = name.substr(0, name.size() - 1) + char(name.back() + 1);
            EXPECT_EQ(messageReply(scope, "data:source " + name + ";:data:source?"), name + "\n");
            // A source the model lacks is refused and the one chosen just before stays, so the
            // query still answers the last valid name.
            EXPECT_EQ(messageReply(scope, "data:source " + beyond + ";:data:source?"), name + "\n");
        }
    }
}

TEST(SimulatedScope, ReferencesAllocateWithTheFamilysRecordLengths) {
    struct Case {
        const char* model;
        DWORD longest;
        // A length missing from the model's choices, not simply one too long: the kvx910 takes
        // 75000 but refuses 10000.
        DWORD refused;
    };
    // The kvx950 has no row because it takes no allocation at all; the next test covers it.
    const Case cases[] = {{"kvx910", 75000, 10000}, {"kvx270", 15000, 50000}, {"kvx920", 50000, 2000},
                          {"kvx930", 30000, 50000}, {"kvx940", 15000, 30000}, {"kvx250", 2000, 2500},
                          {"kvx230", 2000, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        sim::Scope scope = newScope(c.model);
        std::string longest = std::to_string(c.longest);
        EXPECT_EQ(messageReply(scope, "header off;:allocate:waveform:REF2 " + longest + ";:allocate:waveform:REF2?"),
                  longest + "\n");
        // The refused length leaves the earlier allocation in place, so the query still answers
        // the longest one.
        EXPECT_EQ(
            messageReply(scope, "allocate:waveform:REF2 " + std::to_string(c.refused) + ";:allocate:waveform:REF2?"),
            longest + "\n");
        // An allocation can also be made smaller without freeing the reference first.
        EXPECT_EQ(messageReply(scope, "allocate:waveform:REF2 500;:allocate:waveform:REF2?"), "500\n");
    }
}

TEST(SimulatedScope, TheKvx950HasFixedReferencesThatTakeNoAllocation) {
    sim::Scope scope = newScope("kvx950");
    EXPECT_EQ(messageReply(scope, "header off;:allocate:waveform:REF1?"), "");
    EXPECT_EQ(messageReply(scope, "allocate:waveform:REF1 1000"), "");
    // The query and the command are each refused with an error of their own.
    EXPECT_EQ(scope.errors().size(), 2u);
    EXPECT_EQ(messageReply(scope, "select:REF1?;:wfmpre:REF1:nr_pt?"), "0;0\n");

    std::string data(1000, '\x05');
    // The curve is stored with no allocation before it. The count in the block header ends the
    // data, so the extra byte after the 1000 points isn't stored, as NR_PT shows below.
    messageReply(scope, "data:target REF1;start 1;:CURVE #41000" + data + "\x08");
    // Switching the reference on works now that it holds data; an empty one is refused, as the
    // test with REF3 further down shows.
    EXPECT_EQ(messageReply(scope, "select:REF1 on;:select:REF1?;:wfmpre:REF1:nr_pt?"), "1;1000\n");
}

TEST(SimulatedScope, TheCurveIsADefiniteLengthBlockOfSignedLevels) {
    sim::Scope scope = newScope("kvx910");
    std::string reply = messageReply(scope, "header off;:data:source CH1;:curve?");
    // The block header: "#", then 4 for the number of count digits, then the count 1000.
    ASSERT_EQ(reply.substr(0, 6), "#41000");
    std::vector<int8_t> levels = blockLevels(reply);
    ASSERT_EQ(levels.size(), 1000u);
    // CH1: 1.5 V at 1 kHz, 0.02 V per level, 100 points per period.
    EXPECT_EQ(levels[0], 0);
    // A quarter period into the sine is its peak: 1.5 V / 0.02 V per level = 75. Point 75 is the
    // trough, and point 125 is the same peak one period later.
    EXPECT_EQ(levels[25], 75);
    EXPECT_EQ(levels[75], -75);
    EXPECT_EQ(levels[125], 75);

    // CH2: +-1 V at 500 Hz, one division (25 levels) up: 100 points high, 100 low.
    std::vector<int8_t> square = blockLevels(messageReply(scope, "data:source CH2;:curve?"));
    ASSERT_EQ(square.size(), 1000u);
    // High is 1 V / 0.02 = 50 levels above the offset of 25, so 75; low is 25 - 50 = -25. A period
    // of 2 ms at 10 us per point is 200 points.
    EXPECT_EQ(square[0], 75);
    EXPECT_EQ(square[99], 75);
    EXPECT_EQ(square[100], -25);
    EXPECT_EQ(square[199], -25);

    // MATH1 = CH1 + CH2 at 1 V/div: 0 + 1 V, then 0 - 1 V.
    std::vector<int8_t> sum = blockLevels(messageReply(scope, "data:source MATH1;:curve?"));
    ASSERT_EQ(sum.size(), 1000u);
    // At 1 V/div a level is 0.04 V, so 1 V is 25 levels. Points 0 and 150 are both zero crossings
    // of the sine, which leaves the square wave alone in the sum.
    EXPECT_EQ(sum[0], 25);
    EXPECT_EQ(sum[150], -25);
}

// Reals are written as printf's "%.4E" writes them, ties and specials included.
TEST(SimulatedScope, RealsAreWrittenAsPrintfWritesThem) {
    // 1.03125 is an exact binary value and so a true tie at four decimals. So is -9.99995e7, whose
    // rounding carries into the exponent. 5e-324 and the largest double need three exponent
    // digits.
    const double values[] = {0.02,     -0.004,   1e-5,     5e-4,    0.0,     -0.0,   1.00005, 1.03125,
                             2.5e-10,  123456.5, 9.99995,  -9.99995e7, 5e-324, 1.7976931348623157e308,
                             INFINITY, -INFINITY, NAN};
    for (double value : values) {
        char expected[32];
        // The expected text comes from the C library at run time, and comparing text lets NAN be
        // checked, which as a number would not equal itself.
        std::snprintf(expected, sizeof expected, "%.4E", value);
        EXPECT_EQ(sim::realText(value), expected) << expected;
    }
}

// The scope keeps the short messages it has worked out, and drops them all once it
// keeps too many: a client that never repeats itself, or repeats itself after many
// others, is answered the same.
TEST(SimulatedScope, MessagesWorkedOutBeforeAreAnsweredTheSame) {
    sim::Scope scope = newScope("kvx910");
    messageReply(scope, "header off");
    // Setting and query go in one message, so each position makes a different message text, and
    // the answer proves that the setting was carried out and not just remembered.
    auto startOf = [&](int position) {
        return messageReply(scope, "data:start " + std::to_string(position) + ";:data:start?");
    };
    // The second round repeats each message after 599 others. A reply kept from the wrong message
    // would show another position.
    for (int round = 0; round < 2; ++round)
        for (int position = 1; position <= 600; ++position) ASSERT_EQ(startOf(position), std::to_string(position) + "\n");
    EXPECT_EQ(messageReply(scope, "data:source?"), "CH1\n");
    EXPECT_EQ(startOf(7), "7\n");
}

// The output queue keeps its room from reply to reply: a whole curve, the short
// replies after it and a curve after short ones each come out whole and joined.
TEST(SimulatedScope, RepliesJoinWhateverTheRepliesBeforeThem) {
    sim::Scope scope = newScope("kvx910");
    const std::string curve = messageReply(scope, "header off;:curve?");
    ASSERT_EQ(curve.substr(0, 6), "#41000");
    // The block without its line feed, ready to be joined with other answers. The comparisons
    // below rely on the simulated signal being the same at each reading.
    const std::string block = curve.substr(0, curve.size() - 1);
    EXPECT_EQ(messageReply(scope, "curve?;data:width?"), block + ";1\n");
    EXPECT_EQ(messageReply(scope, "data:width?;start?"), "1;1\n");
    // The curve stands between two short answers, so both the text before it and the text after it
    // must survive the large reply.
    EXPECT_EQ(messageReply(scope, "data:width?;:curve?;data:start?"), "1;" + block + ";1\n");
    EXPECT_EQ(messageReply(scope, "data:source?"), "CH1\n");
}

TEST(SimulatedScope, ALongRecordFollowsItsSignalsToTheLastPoint) {
    sim::Scope scope = newScope("kvx910");
    // The length is set directly in the settings, so no command is involved, and the curves are
    // computed by curveOf without going through a reply. Index 0 is CH1 and MATH1.
    scope.settings().recordLength = 500000;
    const std::vector<int8_t> sine = sim::curveOf(scope.settings(), {sim::SourceKind::channel, 0});
    const std::vector<int8_t> sum = sim::curveOf(scope.settings(), {sim::SourceKind::math, 0});
    ASSERT_EQ(sine.size(), 500000u);
    ASSERT_EQ(sum.size(), 500000u);
    // CH1 is 75 levels at 100 points per period; MATH1 adds CH2's +-1 V at 1 V/div.
    for (size_t i = 0; i < sine.size(); ++i) {
        // Taking the point within its period keeps the sine's argument small, so the expected
        // value is as exact at the last point as at the first.
        const double expected = 75 * std::sin(2 * std::numbers::pi * double(i % 100) / 100);
        ASSERT_EQ(sine[i], int8_t(std::round(expected))) << i;
        if (i % 100 == 0) continue;  // the square's edges fall on these points
        // The square wave in volts: 1 for the first 100 points of each 200, -1 for the rest.
        const double high = (i / 100) % 2 == 0 ? 1.0 : -1.0;
        // The sine goes from levels to volts (0.02 each), the square is added, and 0.04 V per
        // level turns the sum back. At point 25 that is 2.5 V or 62.5 levels, a tie that may round
        // either way, so half a level is allowed, plus a little for floating-point error.
        ASSERT_LE(std::abs(sum[i] - (expected * 0.02 + high) / 0.04), 0.5 + 1e-9) << i;
    }
}

TEST(SimulatedScope, DataStartAndStopChooseThePartOfTheRecordSent) {
    sim::Scope scope = newScope("kvx910");
    std::vector<int8_t> whole = blockLevels(messageReply(scope, "header off;:curve?"));
    std::vector<int8_t> part = blockLevels(messageReply(scope, "data:start 101;stop 110;:curve?"));
    ASSERT_EQ(whole.size(), 1000u);
    // Positions count from 1 and the stop is included: 101 to 110 are the ten points at offsets
    // 100 to 109.
    EXPECT_EQ(part, std::vector<int8_t>(whole.begin() + 100, whole.begin() + 110));
    // A stop beyond the longest record is cut to 500000. The stop before was 110, so the answer
    // can't be an old setting left in place.
    EXPECT_EQ(messageReply(scope, "data:start 1;stop 99999999;:data:stop?"), "500000\n");
}

TEST(SimulatedScope, EnvelopeCurvesAreLowerUpperPairs) {
    sim::Scope scope = newScope("kvx920");
    std::string reply = messageReply(
        scope, "header off;:acq:mode env;numenv 10;:horizontal:recordlength 501;:wfmpre:CH1:nr_pt?;pt_fmt?");
    // The record of 501 points is odd and pairs need an even count, so one point is dropped.
    EXPECT_EQ(reply, "500;ENV\n");
    std::vector<int8_t> pairs = blockLevels(messageReply(scope, "curve?"));
    ASSERT_EQ(pairs.size(), 500u);
    // The even offsets hold the lower values and the odd ones the upper, and in each pair the two
    // must differ.
    for (size_t k = 0; k < pairs.size(); k += 2) EXPECT_LT(pairs[k], pairs[k + 1]) << k;
    // A math waveform stays a plain curve.
    EXPECT_EQ(messageReply(scope, "wfmpre:MATH1:pt_fmt?"), "Y\n");
    // Over a single acquisition the point format still says ENV, but the curve is plain.
    EXPECT_EQ(messageReply(scope, "verbose off;:acq:numenv 1;mode?;numenv?;:wfmpre:CH1:nr_pt?;pt_fmt?"),
              "ENV;1;501;ENV\n");
    // With no pairs to form, the odd record length is sent in full.
    EXPECT_EQ(blockLevels(messageReply(scope, "curve?")).size(), 501u);
}

TEST(SimulatedScope, ASourceWithoutDataSendsNoCurve) {
    sim::Scope scope = newScope("kvx910");
    // Choosing a source that is off is accepted; the curve query is what fails, and it sends
    // nothing, not even a line feed.
    EXPECT_EQ(messageReply(scope, "header off;:data:source CH3;:curve?"), "");
    EXPECT_EQ(messageReply(scope, "data:source REF1;:curve?"), "");
    ASSERT_EQ(scope.errors().size(), 2u);
    EXPECT_EQ(scope.errors()[0], "221,\"Settings conflict; CURVE?: CH3 is off\"");
    EXPECT_EQ(scope.errors()[1], "221,\"Settings conflict; CURVE?: REF1 is empty\"");
}

TEST(SimulatedScope, AReceivedCurveIsStoredInTheTargetWithItsPreamble) {
    sim::Scope scope = newScope("kvx910");
    std::string data(500, '\0');
    // The levels run from -100 to 99 and start again every 200 points. Among them are the bytes
    // for a line feed (10) and a semicolon (59), so the block must be read by its count and not
    // split at such characters.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(int(i % 200) - 100);
    messageReply(scope, "header off;:allocate:waveform:REF2 500");
    // A start of 0 is taken without an error and the curve lands from the first point, as the full
    // reading at the end of the test shows.
    messageReply(scope, "data:target REF2;start 0;width 1;encdg ribi");
    // The preamble is sent before the curve and must outlast it: storing the points must not reset
    // these values.
    messageReply(scope,
                 "WFMPRE:REF2:XINCR 1.0000E-6;:WFMPRE:REF2:YMULT 4.0000E-3;:WFMPRE:REF2:YOFF 3;:WFMPRE:REF2:YZERO "
                 "-1.5000E-1;:WFMPRE:REF2:PT_FMT ENV");
    messageReply(scope, "CURVE #3500" + data + "\x08");
    EXPECT_TRUE(scope.errors().empty());
    // Storing a curve doesn't switch the reference on; that takes a command of its own.
    EXPECT_EQ(messageReply(scope, "allocate:waveform:REF2?;:select:REF2?"), "500;0\n");
    EXPECT_EQ(messageReply(scope, "select:REF2 on;:select:REF2?"), "1\n");
    EXPECT_EQ(messageReply(scope, "wfmpre:REF2:xincr?;ymult?;yoff?;yzero?;pt_fmt?;nr_pt?"),
              "1.0000E-06;4.0000E-03;3;-1.5000E-01;ENV;500\n");
    EXPECT_EQ(messageReply(scope, "data:source REF2;start 1;:curve?"), "#3500" + data + "\n");
}

// Long messages are split in the room of the long message before them: one of
// other units, other headers or fewer units than the last is worked out afresh.
TEST(SimulatedScope, LongMessagesOfEveryShapeFollowOneAnother) {
    sim::Scope scope = newScope("kvx910");
    auto block = [](char fill) { return "#3300" + std::string(300, fill); };
    // Trailing spaces make a short query into a long message without changing its meaning.
    const std::string padding(300, ' ');
    messageReply(scope, "header off;:allocate:waveform:REF1 500;:data:target REF1;encdg ribi;width 1");
    messageReply(scope, "CURVE " + block(1));
    EXPECT_EQ(messageReply(scope, "data:width?" + padding), "1\n");
    // Three units in one message, run in order: the 2s land on points 101 to 400, and the start
    // goes back to 1 only after that.
    messageReply(scope, "data:start 101;:curve " + block(2) + ";:data:start 1");
    // The abbreviated header still stores the curve, and the 3s replace points 1 to 300.
    EXPECT_EQ(messageReply(scope, "curv " + block(3) + ";:data:start?;stop?" + padding), "1;500000\n");
    // One letter too many makes the header unknown, so the 4s must not appear in the reference.
    messageReply(scope, "curvex " + block(4));
    ASSERT_EQ(scope.errors().size(), 1u);
    EXPECT_EQ(scope.errors().front(), "113,\"Undefined header; curvex\"");
    const std::string stored = messageReply(scope, "data:source REF1;stop 500;:curve?");
    // What the three curves leave: 3s in points 1 to 300, 2s in 301 to 400, and zeros in the last
    // 100, which no curve reached.
    EXPECT_EQ(stored, "#3500" + std::string(300, 3) + std::string(100, 2) + std::string(100, 0) + "\n");
}

TEST(SimulatedScope, ACurveLandsFromDataStartAndOneThatDoesNotFitIsRefusedWhole) {
    sim::Scope scope = newScope("kvx910");
    messageReply(scope, "header off;:allocate:waveform:REF1 500;:data:target REF1;start 3");
    // This fits exactly: 498 points from point 3 end at point 500. The next curve has one more and
    // would end at 501.
    messageReply(scope, "CURVE #3498" + std::string(498, '\x11'));
    messageReply(scope, "CURVE #3499" + std::string(499, '\x22'));
    std::vector<int8_t> levels = blockLevels(messageReply(scope, "data:source REF1;start 1;:curve?"));
    ASSERT_EQ(levels.size(), 500u);
    // Point 2 lies before the start and keeps the zero of a fresh allocation.
    EXPECT_EQ(levels[1], 0);
    EXPECT_EQ(levels[2], 0x11);
    // Still the first curve's value, so the refused one wrote nothing, not even the points that
    // would have fitted.
    EXPECT_EQ(levels[499], 0x11);
    ASSERT_EQ(scope.errors().size(), 1u);
    EXPECT_EQ(scope.errors()[0],
              "222,\"Data out of range; CURVE: 499 points from point 3 do not fit the 500 of REF1\"");
}

TEST(SimulatedScope, ACurveForAnUnallocatedReferenceIsRefused) {
    sim::Scope scope = newScope("kvx910");
    messageReply(scope, "header off;:data:target REF3;:CURVE #13abc");
    // With nothing stored, switching the reference on is refused too, which adds the second error.
    EXPECT_EQ(messageReply(scope, "select:REF3 on;:select:REF3?;:wfmpre:REF3:nr_pt?"), "0;0\n");
    ASSERT_EQ(scope.errors().size(), 2u);
    EXPECT_EQ(scope.errors()[0], "221,\"Settings conflict; CURVE: REF3 is not allocated\"");
    EXPECT_EQ(scope.errors()[1], "221,\"Settings conflict; SELECT:REF3: REF3 is empty\"");
}

TEST(SimulatedScope, ReallocatingAReferenceEmptiesIt) {
    sim::Scope scope = newScope("kvx910");
    messageReply(scope,
                 "header off;:allocate:waveform:REF1 500;:data:target REF1;:CURVE #3500" + std::string(500, 'x'));
    // Allocating the length it already has keeps the data, so all 500 points remain.
    EXPECT_EQ(messageReply(scope, "allocate:waveform:REF1 500;:wfmpre:REF1:nr_pt?"), "500\n");
    // A different length does empty the reference: no points, with room for 1000.
    EXPECT_EQ(messageReply(scope, "allocate:waveform:REF1 1000;:wfmpre:REF1:nr_pt?;:allocate:waveform:REF1?"),
              "0;1000\n");
}

// Each refusal in its class: a command error for a header the scope does not know or
// an argument of the wrong form or count, an execution error for a valid command
// that cannot be done. The settings stay as they were.
TEST(SimulatedScope, BadArgumentsLeaveTheSettingsAndAreRecorded) {
    // One scope takes all the bad commands in turn, so the check at the end covers what any of
    // them might have changed.
    sim::Scope scope = newScope("kvx910");
    struct Case {
        const char* command;
        const char* error;
    };
    const Case cases[] = {
        {"header maybe", "224,\"Illegal parameter value; HEADER: not ON or OFF: 'maybe'\""},
        {"header 1.5.5", "104,\"Data type error; HEADER: not a number: '1.5.5'\""},
        {"data:encdg hex", "224,\"Illegal parameter value; DATA:ENCDG: no such encoding: 'hex'\""},
        {"data:width 3", "222,\"Data out of range; DATA:WIDTH: out of range: '3'\""},
        {"data:width two", "104,\"Data type error; DATA:WIDTH: not a number: 'two'\""},
        {"data:target CH1", "224,\"Illegal parameter value; DATA:TARGET: not a reference: 'CH1'\""},
        {"data:source FOO", "224,\"Illegal parameter value; DATA:SOURCE: no such source: 'FOO'\""},
        {"data:source ch9", "241,\"Hardware missing; DATA:SOURCE: no CH9 on the kvx910\""},
        {"wfmpre:CH1:ymult 1", "200,\"Execution error; WFMPRE:CH1:YMULT: the preamble of CH1 cannot be set\""},
        {"wfmpre:REF1:xincr -1", "222,\"Data out of range; WFMPRE:REF1:XINCR: not positive: '-1'\""},
        {"acq:mode fast", "224,\"Illegal parameter value; ACQUIRE:MODE: no such acquisition mode: 'fast'\""},
        {"horizontal:recordlength 500001",
         "222,\"Data out of range; HORIZONTAL:RECORDLENGTH: record length not available: '500001'\""},
        {"data:start", "109,\"Missing parameter; DATA:START\""},
        {"data:start 1,2", "108,\"Parameter not allowed; DATA:START: 2 arguments\""},
        {"wfmpre:CH1:nr_pt 5", "113,\"Undefined header; WFMPRE:CH1:NR_PT: query only\""},
        {"ID", "113,\"Undefined header; ID: query only\""},
        {"*CLS?", "113,\"Undefined header; *CLS?: no query\""},
        {"select:CH9 on", "241,\"Hardware missing; SELECT:CH9: no CH9 on the kvx910\""},
        {"select:FOO on", "113,\"Undefined header; select:FOO\""},
        {"allocate:waveform:CH1 500", "113,\"Undefined header; allocate:waveform:CH1\""},
        {"curve 1,2,3", "104,\"Data type error; CURVE: binary curve data must be a definite-length block\""},
    };
    for (const Case& c : cases) {
        // Errors pile up until cleared; without this the count of one below would hold for the
        // first case only.
        scope.clearErrors();
        messageReply(scope, c.command);
        ASSERT_EQ(scope.errors().size(), 1u) << c.command;
        EXPECT_EQ(scope.errors()[0], c.error);
    }
    // The values of a new scope. The headers in the reply also show that neither bad HEADER
    // command switched them off.
    EXPECT_EQ(messageReply(scope, "header?;:data:width?;:acq:mode?;:horizontal:recordlength?"),
              "HEADER 1;DATA:WIDTH 1;ACQUIRE:MODE SAMPLE;HORIZONTAL:RECORDLENGTH 1000\n");
}

}  // namespace
