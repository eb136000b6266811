// The driver's support routines: the error box and its text substitution, the
// guarded allocation, the two roundings, the near-equality test and the joining of
// command texts.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "driver/core/command_text.h"
#include "driver/core/error_box.h"
#include "driver/core/memory_guard.h"
#include "driver/core/rounding.h"
#include "kit/kit.h"

// Runs the support routines directly and compares them with tables of worked cases. Tests that
// need string resources or an owner for global memory use the SupportRoutines fixture, which
// registers the linked-in module for each test and frees it afterwards; the rest are plain tests.
// Where a message box is due, the expectation goes into a ScriptedUser first, a ScriptScope is
// opened on that user, and only then is the routine called.
extern "C" const ModuleDefinition win16ModuleDefinition;

namespace {

class SupportRoutines : public ::testing::Test {
protected:
    // Win16 instance handles below 32 are error codes; the fatal assertion keeps the test body
    // from running without a registered module.
    void SetUp() override { ASSERT_GE(instance, 32); }
    void TearDown() override { FreeLibrary(instance); }

    // This program holds the kvx910 build's routines and its module definition.
    HINSTANCE instance = win16::registerModule(win16ModuleDefinition, "kvx910-linked-into-test");
    win16::ScriptedUser user;
};

TEST_F(SupportRoutines, ErrorBoxPutsTheTextInPlaceOfPercentS) {
    // The call below passes only MB_ICONSTOP, so the expected style shows that errorBox adds
    // MB_TASKMODAL itself.
    user.expectMessageBox(304, "Waveform name 'scope1' already exists.", MB_ICONSTOP | MB_TASKMODAL, IDOK);
    kit::ScriptScope scope(user);
    EXPECT_EQ(errorBox(instance, 0, 304, "scope1", MB_ICONSTOP), IDOK);
    EXPECT_EQ(user.seen(), std::vector<std::string>{"box Error E304: Waveform name 'scope1' already exists."});
}

TEST_F(SupportRoutines, ErrorBoxCases) {
    const std::string longPath = "/data/" + std::string(300, 'p') + "/wave.isf";
    struct Case {
        WORD id;
        const char* text;
        UINT style;
        std::string shown;
        INT16 answer;
    };
    const Case cases[] = {
        {300, "ignored", MB_OK, "Out of memory.", IDOK},                     // no %s: unchanged
        {304, "", MB_ICONSTOP, "Waveform name '' already exists.", IDOK},    // empty text removes %s
        {304, nullptr, MB_OK, "Waveform name '%s' already exists.", IDOK},   // no text: nothing replaced
        {999, "x", MB_OK, "String resource failure.", IDOK},                 // unknown id
        {1100, nullptr, 0x15, "Error acquiring waveform from KVX91X.", IDRETRY},
        {1104, nullptr, 0x24,
         "KVX91X cannot run at clock rates slower than 0.2 sec/point (10.0 sec/div).  Is 0.2 sec/point acceptable?",
         IDNO},
        {306, longPath.c_str(), MB_ICONSTOP, "Error creating file '" + longPath + "'.", IDOK},  // carried whole
    };
    // A fresh user per case keeps one case's expectation from serving the next. The scope is
    // declared after its user and so ends before it.
    for (const Case& c : cases) {
        win16::ScriptedUser caseUser;
        caseUser.expectMessageBox(c.id, c.shown, c.style | MB_TASKMODAL, c.answer);
        kit::ScriptScope scope(caseUser);
        EXPECT_EQ(errorBox(instance, 0, c.id, c.text, c.style), c.answer) << c.id;
    }
}

TEST(TextSubstitution, NeverWritesPastTheBuffer) {
    struct Case {
        const char* message;
        size_t capacity;
        const char* text;
        const char* result;
    };
    // Capacity counts the terminating NUL. "abXYZcd" has 7 characters: capacity 8 holds it whole,
    // capacity 7 keeps 6 and gives "abXYZc".
    const Case cases[] = {
        {"ab%scd", 20, "XY", "abXYcd"},
        {"ab%scd%s", 20, "XY", "abXYcd%s"},        // only the first %s
        {"ab%scd", 20, "0123456789ABCDEF", "ab0123456789ABCDEFc"},  // the tail is cut
        {"ab%scd", 10, "0123456789", "ab0123456"},  // the text is cut at the end
        {"ab%scd", 8, "XYZ", "abXYZcd"},
        {"ab%scd", 7, "XYZ", "abXYZc"},             // the tail is cut
        {"no mark", 10, "XYZ", "no mark"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // The filler makes an overrun visible. Each message with its NUL fits its capacity, so the
        // strcpy leaves the bytes checked below alone.
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, c.message);
        substituteText(buffer, c.capacity, c.text);
        EXPECT_EQ(std::string(buffer), c.result) << c.message << " / " << c.capacity;
        EXPECT_LT(std::strlen(buffer), c.capacity);
        for (size_t i = c.capacity; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "overrun at " << i;
    }
}

TEST_F(SupportRoutines, GuardedAllocationGivesAZeroFilledMovableBlock) {
    HGLOBAL block = guardedAlloc(0, instance, 200000);
    ASSERT_NE(block, 0);
    EXPECT_EQ(GlobalSize(block), 200000u);
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    EXPECT_EQ(std::count(bytes, bytes + 200000, 0), 200000);
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST_F(SupportRoutines, GuardedAllocationFailureShowsOutOfMemoryOnceAndLeaksNothing) {
    size_t liveBefore = win16::memoryReport().live.size();
    user.expectMessageBox(300, "Out of memory.", MB_ICONSTOP | MB_TASKMODAL, IDOK);
    kit::ScriptScope scope(user);
    // The 5000-byte request exceeds this limit and fails. The fault is cleared straight after the
    // call so that it cannot reach other allocations.
    win16::failAllocationsAbove(1000);
    HGLOBAL block = guardedAlloc(0, instance, 5000);
    win16::clearMemoryFaults();
    EXPECT_EQ(block, 0);
    EXPECT_EQ(win16::memoryReport().live.size(), liveBefore);
    EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
}

TEST(Rounding, LongAndShortRoundHalvesAwayFromZeroWithinTheirRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        LONG asLong;
        INT16 asShort;
    };
    // Both ranges are symmetric: -1e6 as a short stops at -32767, not -32768. Infinities clamp to
    // the same ends and NaN becomes 0.
    const Case cases[] = {
        {2.5, 3, 3},           {-2.5, -3, -3},     {-0.4, 0, 0},         {0.0, 0, 0},
        {0.49, 0, 0},          {-0.5, -1, -1},     {1e6, 1000000, 32767}, {-1e6, -1000000, -32767},
        {2147483647.6, 2147483647, 32767},         {-1e12, -2147483647, -32767},
        {nan, 0, 0},           {inf, 2147483647, 32767},                  {-inf, -2147483647, -32767},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundLong(c.x), c.asLong) << c.x;
        EXPECT_EQ(roundShort(c.x), c.asShort) << c.x;
    }
}

TEST(CommandText, JoinsItsPiecesAsTheFormatDid) {
    char text[64];
    DecimalDigits digits;
    joinText(text, {"data:target ", "REF1", ";start ", decimalText(32767, digits), ";width 1;encdg ribi"});
    EXPECT_STREQ(text, "data:target REF1;start 32767;width 1;encdg ribi");
    joinText(text, {"wfmpre:", "MATH1", ":", "pt_fmt", "?"});
    EXPECT_STREQ(text, "wfmpre:MATH1:pt_fmt?");
    joinText(text, {});
    EXPECT_STREQ(text, "");
    // The lowest value is written as a subtraction because its magnitude does not fit a long long.
    // It also has no positive counterpart to negate into.
    for (long long value : {0LL, -1LL, 7LL, 4294967295LL, -9223372036854775807LL - 1, 9223372036854775807LL}) {
        char formatted[32];
        std::snprintf(formatted, sizeof formatted, "%lld", value);
        EXPECT_EQ(decimalText(value, digits), formatted);
    }
}

// A join longer than its buffer keeps what fits and its NUL, and writes nothing
// beyond, as a format into the same buffer would.
TEST(CommandText, CutsWhatDoesNotFitAtTheEndOfItsBuffer) {
    char text[12];
    std::memset(text, 'x', sizeof text);
    char slot[6];
    joinText(slot, {"REF12345"});
    EXPECT_STREQ(slot, "REF12");
    // "select:" and its NUL fill the 8 bytes exactly, so the later pieces add nothing. With 11
    // bytes the last piece is cut inside, giving only "H1".
    joinText(text, 8, {"select:", "CH1", " on"});
    EXPECT_STREQ(text, "select:");
    EXPECT_EQ(std::string(text + 8, 4), "xxxx");
    joinText(text, 11, {"sel", "ect:C", "H1 on"});
    EXPECT_STREQ(text, "select:CH1");
}

TEST(NearEquality, AcceptsOneTenThousandthOfTheFirstValue) {
    struct Case {
        double a, b;
        BOOL equal;
    };
    // The tolerance scales with the first value: for 1e-9 it is 1e-13, so a difference of 9e-14
    // passes and 2e-13 does not. A first value of zero leaves no tolerance, and only zero equals
    // it.
    const Case cases[] = {
        {1e-9, 1.00009e-9, 1}, {1e-9, 1.0002e-9, 0}, {1e-9, 0.99991e-9, 1}, {1e-9, 0.9998e-9, 0},
        {5.0, 5.0, 1},         {0.0, 0.0, 1},        {0.0, 1e-300, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(nearlyEqual(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
}

}  // namespace
