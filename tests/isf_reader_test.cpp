// DOTHEREADASISF as the host calls it: the header scan and its keywords, the curve
// into a new or a given waveform, and every way a file can be refused.
#include <functional>

#include "kit/isf_kit.h"

namespace {

// Replaces just the first match, in a copy, so the caller's text stays whole and calls can be
// nested to edit several fields. A search text that is not found records a test failure and leaves
// the text unchanged, so a refusal case cannot quietly run on an unedited file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A small file as the writer makes it: 4 points, XINCR 2 ms, YMULT 8 mV, YOFF -5,
// YZERO 1.5 V.
std::string smallHeader(LONG points = 4, bool envelope = false, char digitCount = '1') {
    // The header ends with the digit count after "CURVE #", so the caller appends the length
    // digits and then the bytes. The digit count has to match the length text that follows: '1'
    // goes with "4", '3' with "500". The refusal cases break this pairing on purpose.
    return kit::isfHeader(points, envelope, "2.0000E-3", "8.0000E-3", "-5", "1.5000E0", digitCount);
}
// The leading "4" is the block's length, not a sample: after the header's "#1" the file reads
// "#14" and then four signed bytes. Both constants are built at start-up in the order written, so
// this one has to stay above the file that uses it.
const std::string smallCurve = "4" + kit::bytesOf({1, -2, 3, -4});
const std::string smallFile = smallHeader() + smallCurve;

class IsfReader : public kit::IsfBench {
protected:
    // A waveform the host already holds, with a block and a read mark of its own.
    HGLOBAL heldTarget() {
        // Three samples and a read mark of 7 differ from what a read of the small file gives (four
        // samples, mark 0), so both an update and an unwanted change to the target show up. The
        // record is returned unlocked.
        HGLOBAL target = hostWaveform({.samples = {5, 6, 7}});
        waveformRecord::readMark.set(GlobalLock(target), 7);
        GlobalUnlock(target);
        return target;
    }
};

TEST_F(IsfReader, TheExampleHeaderReadsAsDescribed) {
    std::vector<LONG> levels;
    // The 500 levels run from -128 to 127, wrap after 256 points and start again. They cover every
    // value of a signed byte, so the level range expected below is 127 - (-128) = 255.
    for (int i = 0; i < 500; ++i) levels.push_back(i % 256 - 128);
    const std::string path = pathOf("example.isf");
    // The digit count '3' announces the three digits of "500", and the 500 bytes follow directly.
    writeFile(path, kit::isfHeader(500, false, "1.0000E-6", "4.0000E-3", "12", "0.0E+0", '3') + "500" +
                        kit::bytesOf(levels));
    kit::ScriptScope script(user);
    HGLOBAL result = readIsf(path);
    ASSERT_NE(result, 0);

    const kit::ResultFields fields = kit::resultFields(result);
    EXPECT_DOUBLE_EQ(fields.sampleInterval, 1e-6);
    // Full scale is 254 levels of YMULT, here 254 * 0.004 = 1.016, and does not depend on the
    // levels found in the curve. The level range two lines down does: it is 255 for this curve.
    EXPECT_DOUBLE_EQ(fields.fullScale, 254 * 0.004);
    // Level 0 stands for YZERO - YOFF * YMULT, which is 0 - 12 * 0.004 = -0.048 here.
    EXPECT_DOUBLE_EQ(fields.zeroLevelValue, 0.0 - 12 * 0.004);
    EXPECT_EQ(fields.levelRange, 255);
    // Has to stop the test when it fails, since the next line takes element 0.
    ASSERT_EQ(createdWaveforms().size(), 1u);
    HGLOBAL created = createdWaveforms()[0];
    EXPECT_EQ(fields.newWaveform, created);

    EXPECT_EQ(kit::samplesOf(created), levels);
    const void* record = GlobalLock(created);
    EXPECT_EQ(waveformRecord::envelope.get(record), 0);
    EXPECT_EQ(waveformRecord::sampleBits.get(record), 8);
    EXPECT_EQ(waveformRecord::readMark.get(record), 0);
    // The block holds the samples as 4-byte values and five more values' worth of space: (500 + 5)
    // * 4 = 2020 bytes.
    EXPECT_EQ(GlobalSize(waveformRecord::sampleHandle.get(record)), (500u + 5) * 4);
    GlobalUnlock(created);
    EXPECT_EQ(win16::openFileCount(), 0u);
    GlobalFree(result);
}

TEST_F(IsfReader, ANewWaveformIsNamedWithTheWholePath) {
    // Far longer than an acquisition's waveform name, within the platform's path limit.
    const std::string path = pathOf(std::string(90, 'n') + ".isf");
    writeFile(path, smallFile);
    kit::ScriptScope script(user);
    HGLOBAL result = readIsf(path);
    ASSERT_NE(result, 0);
    // Stops the test unless there was exactly one creation call, so the reference to call 0 below
    // is valid.
    ASSERT_EQ(kit::CreateRecorder::calls.size(), 1u);
    const kit::CreateCall& call = kit::CreateRecorder::calls[0];
    EXPECT_EQ(call.name, path);
    EXPECT_EQ(call.fileStructPath, path);
    EXPECT_EQ(call.kind, services::kindReadFromFile);
    EXPECT_EQ(call.one, 1u);
    EXPECT_EQ(call.zero, 0);
    EXPECT_EQ(call.eight, 8);
    GlobalFree(result);
}

TEST_F(IsfReader, AGivenTargetGetsTheSamplesAndLosesItsOldBlock) {
    const std::string path = pathOf("small.isf");
    writeFile(path, smallFile);
    HGLOBAL target = heldTarget();
    // The old sample handle has to be noted before the read, because the record no longer holds it
    // afterwards. The lock taken inside the expression is undone on the next line.
    HGLOBAL old = waveformRecord::sampleHandle.get(GlobalLock(target));
    GlobalUnlock(target);
    kit::ScriptScope script(user);
    HGLOBAL result = readIsf(path, target);
    ASSERT_NE(result, 0);
    // With a target given, the result names no new waveform and the host's creation service is not
    // called.
    EXPECT_EQ(kit::resultFields(result).newWaveform, 0);
    EXPECT_TRUE(kit::CreateRecorder::calls.empty());
    EXPECT_EQ(kit::samplesOf(target), (std::vector<LONG>{1, -2, 3, -4}));
    // The target started with a mark of 7, so a 0 here shows that the reader reset it.
    EXPECT_EQ(waveformRecord::readMark.get(GlobalLock(target)), 0);
    GlobalUnlock(target);
    // The old block's handle must be gone from the live ones, which shows that the samples went
    // into another block and the former one was freed.
    for (HGLOBAL handle : kit::liveHandles()) EXPECT_NE(handle, old);
    GlobalFree(result);
}

// Files the reader takes, each with the samples and scaling it must give.
TEST_F(IsfReader, HeaderAndCurveCases) {
    const std::vector<LONG> pairs = {1, 9, 2, 8};  // (lower, upper) pairs
    // What the four bytes above become for four envelope points. Each pair serves two adjacent
    // points, and the whole upper trace comes before the lower one: pairs (1, 9) and (2, 8) give
    // 9, 9, 8, 8 and then 1, 1, 2, 2.
    const std::vector<LONG> spread = {9, 9, 8, 8, 1, 1, 2, 2};
    std::string lowerCase = smallHeader();
    // Lowers the values as well as the names, so "bin", "ri" and "2.0000e-3" have to be accepted
    // too. The curve is appended later, because changing case would alter sample bytes that happen
    // to be capital letters. The cast is needed since tolower is undefined for negative
    // characters.
    for (char& c : lowerCase) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string shortForms = smallHeader();
    // Shortens the field names and leaves separators and values alone. Each replacement works on
    // the result of the one before.
    for (auto [from, to] : {std::pair{"WFMPRE:", "WFMP:"}, {"BYT_NR", "BYT_N"}, {"ENCDG", "ENC"}, {"BN_FMT", "BN_F"},
                            {"NR_PT", "NR_P"}, {"PT_FMT", "PT_F"}, {"XINCR", "XIN"}, {"YMULT", "YMU"},
                            {"YOFF", "YOF"}, {"YZERO", "YZE"}})
        shortForms = replaced(shortForms, from, to);
    struct Case {
        const char* name;
        std::string file;
        // For an envelope this holds both traces, so it has twice as many entries as the file has
        // points.
        std::vector<LONG> samples;
        bool envelope;
        // The expected value of level 0 is YZERO - YOFF * YMULT. For the small file that is 1.5 +
        // 5 * 0.008 = 1.54. Without YZERO it is 0.04, and a YOFF of -2.5 counts as -3, which gives
        // 1.524.
        double xincr, ymult, zeroLevelValue;
    };
    const Case cases[] = {
        {"as the writer writes it", smallFile, {1, -2, 3, -4}, false, 2e-3, 8e-3, 1.5 + 5 * 8e-3},
        {"no YZERO", replaced(smallFile, ";YZERO 1.5000E0", ""), {1, -2, 3, -4}, false, 2e-3, 8e-3, 5 * 8e-3},
        {"STOP without NR_PT", replaced(replaced(smallHeader(), ";NR_PT 4", ""), "STOP 4", "STOP 6") + "6" +
                                   kit::bytesOf({1, 2, 3, 4, 5, 6}),
         {1, 2, 3, 4, 5, 6}, false, 2e-3, 8e-3, 1.54},
        // Only the point format's value makes an envelope.
        {"ENV inside the WFID text", replaced(smallHeader(), "\"CH1\"", "\"ENV test\"") + "4" + kit::bytesOf(pairs),
         pairs, false, 2e-3, 8e-3, 1.54},
        {"an envelope file", smallHeader(4, true) + "4" + kit::bytesOf(pairs), spread, true, 2e-3, 8e-3, 1.54},
        {"a point format of env", replaced(smallHeader(4, true), "PT_FMT ENV", "PT_FMT env") + "4" +
                                      kit::bytesOf(pairs),
         spread, true, 2e-3, 8e-3, 1.54},
        // An odd envelope file holds one byte fewer than NR_PT: the last point repeats
        // the last pair in both traces, and only the bytes held count for the range.
        {"an envelope of an odd point count", smallHeader(5, true) + "4" + kit::bytesOf(pairs),
         {9, 9, 8, 8, 8, 1, 1, 2, 2, 2}, true, 2e-3, 8e-3, 1.54},
        {"bytes after the curve", smallFile + "\n" + kit::bytesOf({7, 7, 7}), {1, -2, 3, -4}, false, 2e-3, 8e-3,
         1.54},
        {"'#;' inside the header text", replaced(smallFile, "\"CH1\"", "\"A#;B\""), {1, -2, 3, -4}, false, 2e-3,
         8e-3, 1.54},
        // A field's value ends at its ';': a name inside a value names nothing.
        {"a field name inside another's value",
         replaced(smallFile, "XINCR 2.0000E-3", "XINCR 2.0000E-3 YMULT 1.0E-2"), {1, -2, 3, -4}, false, 2e-3, 8e-3,
         1.54},
        {"fields inside a quoted string", replaced(smallFile, "\"CH1\"", "\"x;NR_PT 9;YMULT 1\""), {1, -2, 3, -4},
         false, 2e-3, 8e-3, 1.54},
        {"field names in lower case", lowerCase + smallCurve, {1, -2, 3, -4}, false, 2e-3, 8e-3, 1.54},
        {"field names in short form", shortForms + smallCurve, {1, -2, 3, -4}, false, 2e-3, 8e-3, 1.54},
        {"YOFF halves round away from zero", replaced(smallFile, "YOFF -5", "YOFF -2.5"), {1, -2, 3, -4}, false,
         2e-3, 8e-3, 1.5 + 3 * 8e-3},
        {"only the keywords read", ":WFMPRE:NR_PT 2;PT_FMT Y;XINCR 1;YMULT 2;YOFF 0;CURVE #12" +
                                       kit::bytesOf({-1, 1}),
         {-1, 1}, false, 1.0, 2.0, 0.0},
        {"no points", smallHeader(0) + "0", {}, false, 2e-3, 8e-3, 1.54},
    };
    for (const Case& c : cases) {
        const std::string path = pathOf("case.isf");
        writeFile(path, c.file);
        // Each case gets a fresh target that is not an envelope, so the flag checked below has to
        // come from the file.
        HGLOBAL target = hostWaveform({});
        kit::ScriptScope script(user);
        HGLOBAL result = readIsf(path, target);
        ASSERT_NE(result, 0) << c.name;
        EXPECT_EQ(kit::samplesOf(target), c.samples) << c.name;
        const void* record = GlobalLock(target);
        EXPECT_EQ(waveformRecord::envelope.get(record), c.envelope ? 1 : 0) << c.name;
        // The size follows the samples stored, not the bytes in the file: the four-byte envelope
        // curve becomes 8 samples and needs (8 + 5) * 4 = 52 bytes, and a file without points
        // still gets 20.
        EXPECT_EQ(GlobalSize(waveformRecord::sampleHandle.get(record)), (c.samples.size() + 5) * 4) << c.name;
        GlobalUnlock(target);
        const kit::ResultFields fields = kit::resultFields(result);
        EXPECT_DOUBLE_EQ(fields.sampleInterval, c.xincr) << c.name;
        EXPECT_DOUBLE_EQ(fields.fullScale, 254 * c.ymult) << c.name;
        EXPECT_DOUBLE_EQ(fields.zeroLevelValue, c.zeroLevelValue) << c.name;
        GlobalFree(result);
        freeWaveform(target);
    }
}

// Headers the reader refuses: result 0 before anything is allocated (an allocation
// would fail and show message 300, which no case expects), the file closed and the
// target as it was.
TEST_F(IsfReader, RefusedHeadersFailBeforeAnyAllocation) {
    const std::string header = smallHeader();
    const std::string withPoints = "NR_PT 4";
    // Takes out the "#1" that would end the header, but keeps the digit count as its last
    // character.
    std::string longHeader = replaced(smallHeader(), "CURVE #1", "");
    // Padding with spaces puts whatever is appended at byte 391 or later. In the '#;' case the
    // first 389 bytes are kept, so the '#' is byte 390 and its ';' is byte 391, with a well-formed
    // "#1" after it that must not rescue the file.
    longHeader.resize(390, ' ');
    struct Case {
        const char* name;
        std::string file;
    };
    // The large counts each pass a different limit. 1500000000 envelope points double to
    // 3000000000 samples, above the signed 32-bit maximum. 1073741823 double to 2147483646, which
    // fits, but (2147483646 + 5) * 4 bytes would wrap to 12. 1073741819 plain points need
    // (1073741819 + 5) * 4 = 4294967296 bytes, which would wrap to 0; one point fewer would still
    // fit in 32 bits.
    const Case cases[] = {
        {"no PT_FMT", replaced(smallFile, ";PT_FMT Y", "")},
        {"no WFMPRE:", replaced(smallFile, ":WFMPRE:", ":")},
        {"no XINCR", replaced(smallFile, ";XINCR 2.0000E-3", "")},
        {"no YMULT", replaced(smallFile, ";YMULT 8.0000E-3", "")},
        {"no YOFF", replaced(smallFile, ";YOFF -5", "")},
        {"neither NR_PT nor STOP", replaced(replaced(smallFile, ";NR_PT 4", ""), ";STOP 4", "")},
        {"ends inside the header", header.substr(0, 120)},
        {"ends after the '#'", header.substr(0, header.size() - 1)},
        {"an empty file", ""},
        {"two bytes a point", replaced(smallFile, "BYT_NR 1", "BYT_NR 2")},
        {"ASCII points", replaced(smallFile, "ENCDG BIN", "ENCDG ASCII")},
        {"unsigned points", replaced(smallFile, "BN_FMT RI", "BN_FMT RP")},
        {"two bytes a point in lower case", replaced(smallFile, "BYT_NR 1", "byt_nr 2")},
        {"two bytes a point in short form", replaced(smallFile, "BYT_NR 1", "BYT_N 2")},
        {"ASCII points in short form", replaced(smallFile, "ENCDG BIN", "ENC ASC")},
        {"unsigned points in short form", replaced(smallFile, "BN_FMT RI", "BN_F RP")},
        {"an infinite YMULT", replaced(smallFile, "YMULT 8.0000E-3", "YMULT 1E999")},
        {"a zero YMULT", replaced(smallFile, "YMULT 8.0000E-3", "YMULT 0")},
        {"a negative YMULT", replaced(smallFile, "YMULT 8.0000E-3", "YMULT -1.0E-6")},
        {"an infinite XINCR", replaced(smallFile, "XINCR 2.0000E-3", "XINCR 1E999")},
        {"a zero XINCR", replaced(smallFile, "XINCR 2.0000E-3", "XINCR 0")},
        {"a negative XINCR", replaced(smallFile, "XINCR 2.0000E-3", "XINCR -1.0E-6")},
        {"an infinite YZERO", replaced(smallFile, "YZERO 1.5000E0", "YZERO -1E999")},
        {"an infinite YOFF", replaced(smallFile, "YOFF -5", "YOFF 1E999")},
        {"no '#' within 390 bytes", longHeader + "1" + smallCurve},
        {"'#;' as the 390th header byte", longHeader.substr(0, 389) + "#;#1" + smallCurve},
        {"a curve shorter than NR_PT", smallHeader(6) + smallCurve},
        {"a curve of fewer pairs than NR_PT", smallHeader(6, true) + smallCurve},
        {"length digits the file does not hold", smallHeader(0, false, '9') + "12"},
        // A digit count that lies would shift every level by the bytes misread.
        {"a digit count one short", smallHeader(10) + "10" + std::string(10, '\1')},
        {"a digit count one too many", smallHeader(4, false, '2') + "4" + kit::bytesOf({1, -2, 3, -4, 5})},
        {"length digits that are no digits", smallHeader(4, false, '2') + "4;" + kit::bytesOf({1, -2, 3, -4})},
        {"a block shorter than NR_PT", smallHeader(4, false, '1') + "3" + kit::bytesOf({1, -2, 3, -4})},
        {"a tiny file claiming a gigabyte", replaced(smallFile, withPoints, "NR_PT 1000000000")},
        {"NR_PT beyond 32 bits", replaced(smallFile, withPoints, "NR_PT 2147483648")},
        {"NR_PT too long to read", replaced(smallFile, withPoints, "NR_PT 999999999999999999999999")},
        {"a negative NR_PT", replaced(smallFile, withPoints, "NR_PT -1")},
        {"an envelope count doubled beyond 32 bits",
         replaced(replaced(smallFile, withPoints, "NR_PT 1500000000"), "PT_FMT Y", "PT_FMT ENV")},
        {"an envelope block beyond 32 bits",
         replaced(replaced(smallFile, withPoints, "NR_PT 1073741823"), "PT_FMT Y", "PT_FMT ENV")},
        {"a block one point beyond 32 bits", replaced(smallFile, withPoints, "NR_PT 1073741819")},
        // What would read as plausible values: a number that is none (read as 0), a
        // count that is no integer (1.0E3 read as 1), volts beyond a double, an offset
        // that the rounding would move, a block that is not NR_PT's, a digit count
        // that is no digit (taken as 0, the levels shifted by a byte).
        {"a YZERO of NaN", replaced(smallFile, "YZERO 1.5000E0", "YZERO NaN")},
        {"a YMULT of INF", replaced(smallFile, "YMULT 8.0000E-3", "YMULT INF")},
        {"an XINCR of nothing", replaced(smallFile, "XINCR 2.0000E-3", "XINCR ")},
        {"a YOFF of -nan", replaced(smallFile, "YOFF -5", "YOFF -nan")},
        {"a YOFF beyond the rounding", replaced(smallFile, "YOFF -5", "YOFF 1E300")},
        {"254 levels of YMULT beyond a double", replaced(smallFile, "YMULT 8.0000E-3", "YMULT 1.0E308")},
        {"YOFF levels of YMULT beyond a double",
         replaced(replaced(smallFile, "YMULT 8.0000E-3", "YMULT 1.0E300"), "YOFF -5", "YOFF 2E9")},
        {"NR_PT in exponent form", replaced(smallFile, withPoints, "NR_PT 1.0E3")},
        {"NR_PT with a fraction", replaced(smallFile, withPoints, "NR_PT 4.5")},
        {"STOP in exponent form", replaced(replaced(smallFile, ";NR_PT 4", ""), "STOP 4", "STOP 4E0")},
        {"BYT_NR with a fraction", replaced(smallFile, "BYT_NR 1", "BYT_NR 1.5")},
        {"a block longer than NR_PT", smallHeader() + "5" + kit::bytesOf({1, -2, 3, -4, 5})},
        {"NR_PT half the block", smallHeader(2) + smallCurve},
        {"a block claiming more than the file holds", smallHeader(4, false, '9') + "999999999" +
                                                          kit::bytesOf({1, -2, 3, -4})},
        {"an envelope block of an odd length", smallHeader(5, true) + "5" + kit::bytesOf({1, 9, 2, 8, 3})},
        {"a digit count that is no digit", smallHeader(4, false, 'x') + kit::bytesOf({1, -2, 3, -4})},
        {"a digit count that is no digit, after the fields",
         ":WFMPRE:NR_PT 5;PT_FMT Y;XINCR 1E-6;YMULT 4E-3;YOFF 0;:CURVE #x5\x01\x02\x03\x04\x05"},
    };
    for (const Case& c : cases) {
        const std::string path = pathOf("refused.isf");
        writeFile(path, c.file);
        HGLOBAL target = heldTarget();
        // The name block and the target are allocated before the failure is armed, so the first
        // allocation after that point belongs to the call under test.
        HGLOBAL name = textBlock(path);
        const std::vector<BYTE> targetBefore = kit::recordBytes(target);
        // Taken after the target and the name exist, so both count as present before the call and
        // anything extra afterwards is a leak.
        const std::vector<HGLOBAL> before = kit::liveHandles();
        // A new user for each case, so that the messages seen below belong to this case alone.
        win16::ScriptedUser caseUser;
        kit::ScriptScope script(caseUser);
        win16::failNthAllocation(1);
        EXPECT_EQ(readIsfNamed(name, target), 0) << c.name;
        // A refused header leaves the armed failure unused. It has to be cleared here, or it would
        // strike the next case's own allocations.
        win16::clearMemoryFaults();
        EXPECT_TRUE(caseUser.seen().empty()) << c.name;
        kit::expectHandleTableAsBefore(before);
        EXPECT_EQ(kit::recordBytes(target), targetBefore) << c.name;
        // The record's bytes hold just the handle of the sample block, so equal records do not
        // prove equal samples; the block's contents need this check of their own.
        EXPECT_EQ(kit::samplesOf(target), (std::vector<LONG>{5, 6, 7})) << c.name;
        EXPECT_EQ(win16::openFileCount(), 0u) << c.name;
        GlobalFree(name);
        freeWaveform(target);
    }
}

// Failures of the platform and the host: the message (only an allocation shows
// one), result 0, nothing leaked or left open, the target untouched.
TEST_F(IsfReader, EveryFailureLeavesNothingBehind) {
    struct Case {
        const char* name;
        std::string file;  // written to the path unless the path is given
        std::string path;
        // Sets up the fault just before the call. An empty function is used where the path alone
        // causes the failure.
        std::function<void()> arrange;
        // True passes 0 as the target, so the reader has to ask the host for a waveform; false
        // gives it a held one whose contents must survive.
        bool intoNew;
        bool outOfMemory;
    };
    // Also serves as a marker: the loop compares each path with it and leaves this one file
    // unwritten.
    const std::string missing = pathOf("missing.isf");
    const std::string tooLong = pathOf(std::string(200, 'p'));  // beyond the 160-byte copy
    const std::string beyondPlatform = pathOf(std::string(120, 'p'));  // fits the copy, not the platform
    // The numbers of the failing allocations rest on the reader's order: the result record comes
    // first, the sample block second. In the second case the result record already exists and has
    // to be freed again. Changing that order means changing these two cases.
    const Case cases[] = {
        {"a missing file", "", missing, [] {}, false, false},
        {"reads fail", smallFile, "", [] { win16::setReadsFail(true); }, false, false},
        {"no room for the result record", smallFile, "", [] { win16::failNthAllocation(1); }, false, true},
        {"no room for the sample block", smallFile, "", [] { win16::failNthAllocation(2); }, false, true},
        {"the host cannot create the waveform", smallFile, "", [] { kit::CreateRecorder::refuse = true; }, true,
         false},
        {"a path longer than its copy", smallFile, tooLong, [] {}, true, false},
        {"a path beyond the platform's limit", smallFile, beyondPlatform, [] {}, true, false},
    };
    for (const Case& c : cases) {
        // An empty path stands for a usable default name, for the cases whose fault lies
        // elsewhere.
        const std::string path = c.path.empty() ? pathOf("faulty.isf") : c.path;
        if (path != missing) writeFile(path, c.file);
        HGLOBAL target = c.intoNew ? 0 : heldTarget();
        // Without a target there is no record to copy, so the snapshot stays empty and is not
        // compared.
        const std::vector<BYTE> targetBefore = target ? kit::recordBytes(target) : std::vector<BYTE>{};
        HGLOBAL name = textBlock(path);
        const std::vector<HGLOBAL> before = kit::liveHandles();
        win16::ScriptedUser caseUser;
        // The message has to be scripted before the call, with the button that answers it. In the
        // other cases nothing is scripted and the count of messages seen must be 0.
        if (c.outOfMemory) caseUser.expectMessageBox(300, "Out of memory.", MB_ICONSTOP | MB_TASKMODAL, IDOK);
        {
            kit::ScriptScope script(caseUser);
            // Runs after the file, the target and the name are made, so the counted allocation
            // failures and the failing reads hit the reader and not the setup.
            c.arrange();
            EXPECT_EQ(readIsfNamed(name, target), 0) << c.name;
            // All three kinds of fault are cleared whichever one was arranged, since the loop
            // cannot tell. One left active would spoil the checks below or the next case.
            win16::clearMemoryFaults();
            win16::clearFileFaults();
            kit::CreateRecorder::refuse = false;
        }
        EXPECT_EQ(caseUser.seen().size(), c.outOfMemory ? 1u : 0u) << c.name;
        kit::expectHandleTableAsBefore(before);
        EXPECT_EQ(win16::openFileCount(), 0u) << c.name;
        // Matters most where a new waveform was asked for: a failed read must not leave one with
        // the host.
        EXPECT_TRUE(createdWaveforms().empty()) << c.name;
        if (target) {
            EXPECT_EQ(kit::recordBytes(target), targetBefore) << c.name;
            EXPECT_EQ(kit::samplesOf(target), (std::vector<LONG>{5, 6, 7})) << c.name;
            freeWaveform(target);
        }
        GlobalFree(name);
    }
}

TEST_F(IsfReader, AFileNameBlockWithoutItsNulIsRefused) {
    HGLOBAL name = GlobalAlloc(GHND, 8);
    // The eight letters fill all eight bytes requested, so the zeros that GHND puts in the block
    // are overwritten and no terminator remains among them.
    std::memcpy(GlobalLock(name), "abcdefgh", 8);
    GlobalUnlock(name);
    const std::vector<HGLOBAL> before = kit::liveHandles();
    kit::ScriptScope script(user);
    // The target is 0, so a name that was accepted could lead to a creation call; the next check
    // shows that none was made.
    EXPECT_EQ(readIsfNamed(name, 0), 0);
    EXPECT_TRUE(kit::CreateRecorder::calls.empty());
    kit::expectHandleTableAsBefore(before);
    GlobalFree(name);
}

}  // namespace
