// The clock rate as the host meets it: CHECKCLOCKRATE fits a waveform's sample
// interval to the build's clock ladder, asking where there is a choice, and
// DOTHECLOCKRATE lets the user enter it as time per division, time per point or
// frequency. Both write the interval back with its time per division.
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/driver.h"
#include "host/numbers.h"
#include "host/services.h"
#include "kit/dialog_kit.h"
#include "records/records.h"

namespace {

// CHECKCLOCKRATE asks with Ok alone, as the host's check has to end with a usable interval; the
// Clock Rate dialog asks with Yes and No, because No can return to the entry.
constexpr UINT questionWithOk = MB_ICONQUESTION | MB_OK | MB_TASKMODAL;
constexpr UINT questionWithYesNo = MB_ICONQUESTION | MB_YESNO | MB_TASKMODAL;
// MB_OK is zero, so this style equals the one written with MB_OK in the CHECKCLOCKRATE tests.
constexpr UINT invalidNumberStyle = MB_ICONHAND | MB_TASKMODAL;
// The button of dialog 700 that takes the slower interval; the three ids after it are the edit
// fields of dialog 800.
constexpr INT16 acceptSlower = 650;
constexpr INT16 timePerDivision = 550;
constexpr INT16 timePerPoint = 551;
constexpr INT16 frequency = 552;
// The Ok button of dialog 800 does not use IDOK: IDOK only recomputes the fields and leaves the
// dialog open, as a test below shows.
constexpr INT16 clockRateOk = 1000;

// A host waveform record with its info record, freed at the end of the scope.
struct HostWaveform {
    kit::Block record{waveformRecord::size};
    kit::Block info{waveformInfo::size};

    // The exports get only the record's handle and reach the interval through the info handle
    // stored here, so both blocks must outlive the call.
    explicit HostWaveform(double interval) {
        waveformRecord::infoHandle.set(GlobalLock(record.handle), info.handle);
        GlobalUnlock(record.handle);
        void* fields = GlobalLock(info.handle);
        waveformInfo::sampleInterval.set(fields, interval);
        waveformInfo::timePerDivision.set(fields, 1234.0);  // stale until an export writes it
        // Starting from 1 tells the two exports apart: CHECKCLOCKRATE must leave the flag at 1,
        // DOTHECLOCKRATE must clear it.
        waveformInfo::rateFlag.set(fields, 1);
        GlobalUnlock(info.handle);
    }
    double interval() const { return read(waveformInfo::sampleInterval); }
    double timePerDivision() const { return read(waveformInfo::timePerDivision); }
    BYTE rateFlag() const { return read(waveformInfo::rateFlag); }

private:
    template <class F>
    typename F::Type read(const F& field) const {
        // The value is copied out before the unlock, since the locked pointer must not be used
        // afterwards.
        auto value = field.get(GlobalLock(info.handle));
        GlobalUnlock(info.handle);
        return value;
    }
};

using kit::liveHandles;
using kit::ServicesTable;

using kit::expectHandleTableAsBefore;

std::string hostText(double value) { return formatNumber(value, 2.0); }

// One division is 50 points, so 2e-9 reads as "2e-09S/Point  (1e-07S/Div)". The text keeps its
// mnemonic '&', as the dialog's control text does.
std::string acceptSlowerText(double interval) {
    return "Accept &Slower: " + hostText(interval) + "S/Point  (" + hostText(interval * 50) + "S/Div)";
}

// ---------------------------------------------------------------------------------
// The ladder of every build

struct LadderFacts {
    // Only both ends of a build's ladder are listed; the values between them are left out, so the
    // last of firstEntries and the first of lastEntries are not neighbours.
    std::string model;
    std::vector<double> firstEntries;
    std::vector<double> lastEntries;  // ending in the slowest interval
    std::string slowestRateQuestion;
};

// GoogleTest finds this by name and prints the model in a failure instead of the raw bytes of the
// structure.
void PrintTo(const LadderFacts& facts, std::ostream* out) { *out << facts.model; }

// The same interval text appears twice in the question, as the limit and as the rate offered.
std::string question(const char* family, const char* perPoint, const char* perDivision) {
    return std::string(family) + " cannot run at clock rates slower than " + perPoint + " (" + perDivision +
           ").  Is " + perPoint + " acceptable?";
}

// Each question must agree with the last entry of its row: kvx940 ends at 4e-05 seconds, which is
// 40 usec per point and, times 50, 2 msec per division. The kvx250 and kvx230 builds name the same
// family in theirs.
const std::vector<LadderFacts> ladders{
    {"kvx910", {4e-12, 1e-11, 2e-11, 4e-11, 1e-10}, {0.04, 0.1, 0.2},
     question("KVX91X", "0.2 sec/point", "10.0 sec/div")},
    {"kvx270", {4e-12, 1e-11, 2e-11, 4e-11, 1e-10}, {0.01, 0.02, 0.04},
     question("KVX27X", "0.04 sec/point", "2.0 sec/div")},
    {"kvx920", {1e-11, 2e-11, 4e-11, 1e-10, 2e-10}, {0.04, 0.1, 0.2},
     question("KVX92X", "0.2 sec/point", "10.0 sec/div")},
    {"kvx930", {2e-11, 4e-11, 8e-11, 2e-10, 4e-10}, {0.08, 0.2, 0.4},
     question("KVX93X", "0.4 sec/point", "20.0 sec/div")},
    {"kvx940", {4e-13, 8e-13, 1.6e-12, 4e-12, 8e-12}, {8e-06, 1.6e-05, 4e-05},
     question("KVX94X", "40.0 usec/point", "2.0 msec/div")},
    {"kvx250", {1e-11, 2e-11, 4e-11, 1e-10, 2e-10}, {0.02, 0.04, 0.1},
     question("KVX2XX", "0.1 sec/point", "5.0 sec/div")},
    {"kvx230", {1e-11, 2e-11, 4e-11, 1e-10, 2e-10}, {0.02, 0.04, 0.1},
     question("KVX2XX", "0.1 sec/point", "5.0 sec/div")},
    {"kvx950", {5e-11, 1e-10, 2e-10, 5e-10, 1e-09}, {0.02, 0.05, 0.1},
     question("KVX95X", "0.1 sec/point", "5.0 sec/div")},
};

class ClockLadder : public ::testing::TestWithParam<LadderFacts> {
protected:
    // In 16-bit Windows a library handle below 32 is an error code, so no export may be looked up
    // before this check.
    void SetUp() override { ASSERT_GE(build.instance, 32) << GetParam().model; }

    // CHECKCLOCKRATE on a waveform of `interval`: its result and the interval it left.
    std::pair<INT16, double> check(double interval, WORD silent) {
        // A fresh record for each call keeps one interval's result from becoming the next one's
        // input.
        HostWaveform waveform(interval);
        INT16 result = driverExport(build.instance, exports::checkClockRate)(owner, build.instance, 0,
                                                                             waveform.record.handle, silent,
                                                                             services.handle);
        // Compared exactly, whatever the outcome: a refusal that leaves -1 must leave -50 here
        // too.
        EXPECT_EQ(waveform.timePerDivision(), waveform.interval() * 50) << interval;
        EXPECT_EQ(waveform.rateFlag(), 1) << "CHECKCLOCKRATE leaves the rate flag alone";
        return {result, waveform.interval()};
    }
    // The interval after dialog 700 was shown, was checked to offer `offered` and was accepted.
    double acceptOffer(double interval, double offered) {
        // The script is complete before the call, because the dialog runs inside the export and
        // control comes back only once it has ended.
        win16::ScriptedUser user;
        user.expectDialog(700, [&](win16::DialogSession& dialog) {
            EXPECT_EQ(dialog.text(acceptSlower), acceptSlowerText(offered)) << interval;
            // The focus starts on the slower value, so Enter alone would accept it.
            EXPECT_EQ(dialog.focusId(), acceptSlower);
            dialog.click(acceptSlower);
        });
        kit::ScriptScope scope(user);
        auto [result, left] = check(interval, 0);
        EXPECT_EQ(result, 1) << interval;
        return left;
    }
    // Joins the two ends for tests that look at single values. A test that needs neighbours has to
    // walk the two lists separately.
    std::vector<double> listedEntries() const {
        std::vector<double> all = GetParam().firstEntries;
        all.insert(all.end(), GetParam().lastEntries.begin(), GetParam().lastEntries.end());
        return all;
    }
    double fastest() const { return GetParam().firstEntries.front(); }
    double slowest() const { return GetParam().lastEntries.back(); }

    kit::LoadedBuild build{GetParam().model};
    ServicesTable services;
    HWND owner = win16::createMainWindow("host");

    void TearDown() override { DestroyWindow(owner); }
};

// The ladder is the fastest interval times a running multiplier: a listed 0.1 may be
// 0.09999999999999999, within a few units in the last place, never rounded.
TEST_P(ClockLadder, ListedIntervalsAreLadderValues) {
    // Silent mode makes the result telling: an interval off the ladder would return 0 and leave
    // -1, so a 1 means that the listed value was recognised without a question.
    for (double listed : listedEntries()) {
        auto [result, left] = check(listed, 1);
        EXPECT_EQ(result, 1) << listed;
        EXPECT_DOUBLE_EQ(left, listed);
    }
    EXPECT_EQ(check(fastest(), 1).second, fastest()) << "the first value is the fastest interval itself";
}

TEST_P(ClockLadder, AnIntervalWithinTheToleranceTakesTheLadderValue) {
    // The third entry has neighbours on both sides, so the tolerance is tried from above and
    // below. For kvx910 it is 2e-11, requested as 2.00018e-11 and 1.99982e-11.
    const double ladderValue = GetParam().firstEntries[2];
    for (double requested : {ladderValue * 1.00009, ladderValue * 0.99991}) {
        auto [result, left] = check(requested, 1);
        EXPECT_EQ(result, 1) << requested;
        // Being accepted is not enough: the interval has to be replaced by the ladder value, not
        // kept as requested.
        EXPECT_NE(left, requested);
        EXPECT_DOUBLE_EQ(left, ladderValue) << requested;
    }
}

// Just beyond the tolerance above each listed value, the slower value offered is the
// next listed one: nothing of the ladder lies between them.
TEST_P(ClockLadder, BetweenTwoValuesDialog700OffersTheSlower) {
    for (const auto* entries : {&GetParam().firstEntries, &GetParam().lastEntries}) {
        // Each list is walked on its own, up to its last but one entry. For kvx910 the first step
        // asks for 4.004e-12, a thousandth above 4e-12 and so outside the tolerance, and must be
        // offered 1e-11.
        for (std::size_t i = 0; i + 1 < entries->size(); ++i) {
            const double slower = (*entries)[i + 1];
            EXPECT_DOUBLE_EQ(acceptOffer((*entries)[i] * 1.001, slower), slower);
        }
    }
}

TEST_P(ClockLadder, BelowTheFastestDialog700OffersTheFastest) {
    // Half the fastest interval is too fast to run, so the nearest slower value is the fastest
    // itself: kvx910 asked for 2e-12 offers 4e-12.
    EXPECT_EQ(acceptOffer(fastest() / 2, fastest()), fastest());
    // The smallest positive double is still a positive number, so it gets the offer and not the
    // refusal that zero gets.
    EXPECT_EQ(acceptOffer(std::numeric_limits<double>::denorm_min(), fastest()), fastest());
}

TEST_P(ClockLadder, AboveTheSlowestAsksWhetherTheSlowestWillDo) {
    win16::ScriptedUser user;
    // Past the end of the ladder there is no slower value for dialog 700 to offer, so a message
    // box proposes the slowest one instead.
    user.expectMessageBox(1104, GetParam().slowestRateQuestion, questionWithOk, IDOK);
    kit::ScriptScope scope(user);
    auto [result, left] = check(slowest() * 1.5, 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(left, slowest());
}

INSTANTIATE_TEST_SUITE_P(Builds, ClockLadder, ::testing::ValuesIn(ladders),
                         [](const auto& info) { return info.param.model; });

// ---------------------------------------------------------------------------------
// CHECKCLOCKRATE

class CheckClockRate : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(kvx910.instance, 32); }
    void TearDown() override { DestroyWindow(owner); }

    // The waveform comes by reference because the export answers in its info record, which each
    // test reads afterwards. The build and owner are parameters for the tests that need another
    // model or a closed window.
    INT16 check(const kit::LoadedBuild& build, HostWaveform& waveform, WORD silent, HWND checkOwner) {
        return driverExport(build.instance, exports::checkClockRate)(checkOwner, build.instance, 0,
                                                                     waveform.record.handle, silent, services.handle);
    }

    kit::LoadedBuild kvx910{"kvx910"};
    ServicesTable services;
    HWND owner = win16::createMainWindow("host");
};

TEST_F(CheckClockRate, AnIntervalNearALadderValueBecomesExactlyThatValue) {
    // Off by five parts in a hundred thousand, which is inside the tolerance; the result is
    // compared exactly, so any trace of the requested value would show.
    HostWaveform waveform(1.00005e-9);
    EXPECT_EQ(check(kvx910, waveform, 1, owner), 1);
    EXPECT_EQ(waveform.interval(), 1e-9);
    EXPECT_EQ(waveform.timePerDivision(), 1e-9 * 50);
}

TEST_F(CheckClockRate, OffTheLadderDialog700OffersTheNextSlowerValue) {
    // A second build shows that the offer follows the build's own ladder: 3e-11 lies between
    // kvx920's 2e-11 and 4e-11.
    kit::LoadedBuild kvx920("kvx920");
    ASSERT_GE(kvx920.instance, 32);
    struct Case {
        const kit::LoadedBuild& build;
        double requested;
        const char* button;
        double result;
    };
    // The button texts are written out in full here, so that a mistake shared by the driver's
    // formatting and acceptSlowerText would still be noticed.
    const Case cases[] = {
        {kvx910, 1.5e-9, "Accept &Slower: 2e-09S/Point  (1e-07S/Div)", 2e-9},
        {kvx920, 3e-11, "Accept &Slower: 4e-11S/Point  (2e-09S/Div)", 4e-11},
    };
    for (const Case& c : cases) {
        win16::ScriptedUser user;
        user.expectDialog(700, [&](win16::DialogSession& dialog) {
            EXPECT_EQ(dialog.text(acceptSlower), c.button);
            dialog.click(acceptSlower);
        });
        kit::ScriptScope scope(user);
        HostWaveform waveform(c.requested);
        EXPECT_EQ(check(c.build, waveform, 0, owner), 1);
        EXPECT_EQ(waveform.interval(), c.result);
        EXPECT_DOUBLE_EQ(waveform.timePerDivision(), c.result * 50);
    }
}

// The host's in-place check always ends with an interval the scope runs at.
TEST_F(CheckClockRate, EveryWayOutOfDialog700GivesTheSlowerValue) {
    enum class Answer { accept, cancel, escape, cannotOpen };
    for (Answer answer : {Answer::accept, Answer::cancel, Answer::escape, Answer::cannotOpen}) {
        win16::ScriptedUser user;
        // When the dialog cannot open there is nothing to script; the driver has to settle on the
        // slower value without an answer.
        if (answer != Answer::cannotOpen) {
            user.expectDialog(700, [answer](win16::DialogSession& dialog) {
                if (answer == Answer::accept) dialog.click(acceptSlower);
                if (answer == Answer::cancel) dialog.click(IDCANCEL);
                if (answer == Answer::escape) dialog.pressEscape();
                EXPECT_TRUE(dialog.ended());
            });
        }
        kit::ScriptScope scope(user);
        // The switch outlives the call, so it is turned off straight afterwards; left on, it would
        // stop the dialogs of later tests.
        win16::setDialogBoxFails(answer == Answer::cannotOpen);
        HostWaveform waveform(1.5e-9);
        // Taken once the waveform exists, so its two blocks count on both sides and only what the
        // export leaves behind makes a difference.
        const auto before = liveHandles();
        const std::size_t windowsBefore = win16::windowCount();
        EXPECT_EQ(check(kvx910, waveform, 0, owner), 1) << int(answer);
        win16::setDialogBoxFails(false);
        EXPECT_EQ(waveform.interval(), 2e-9) << int(answer);
        expectHandleTableAsBefore(before);
        EXPECT_EQ(win16::windowCount(), windowsBefore);
    }
}

TEST_F(CheckClockRate, SlowerThanTheSlowestAsksWithOnlyAnOkButton) {
    const std::string kvx910Question = question("KVX91X", "0.2 sec/point", "10.0 sec/div");
    // Infinity is treated as a very slow rate, not as an invalid number, and ends at 0.2 just as
    // 0.5 does.
    for (double requested : {0.5, std::numeric_limits<double>::infinity()}) {
        win16::ScriptedUser user;
        user.expectMessageBox(1104, kvx910Question, questionWithOk, IDOK);
        kit::ScriptScope scope(user);
        HostWaveform waveform(requested);
        const auto before = liveHandles();
        EXPECT_EQ(check(kvx910, waveform, 0, owner), 1) << requested;
        EXPECT_EQ(waveform.interval(), 0.2) << requested;
        EXPECT_EQ(waveform.timePerDivision(), 0.2 * 50);
        expectHandleTableAsBefore(before);
    }
}

// An interval that is not a positive number, the -1.0 of a silent check included, is
// no rate: refused with message 350, never offered the fastest or the slowest.
TEST_F(CheckClockRate, AnIntervalThatIsNoPositiveNumberIsRefused) {
    // NaN needs a case of its own because every ordered comparison with it is false, so a test for
    // "zero or less" alone would let it through.
    for (double requested : {0.0, -0.0, -1.0, -1e-9, -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        win16::ScriptedUser user;
        user.expectMessageBox(350, "Invalid number.", MB_OK | invalidNumberStyle, IDOK);
        kit::ScriptScope scope(user);
        HostWaveform waveform(requested);
        const auto before = liveHandles();
        EXPECT_EQ(check(kvx910, waveform, 0, owner), 0) << requested;
        // A refusal overwrites the requested interval with -1, even where it was zero, NaN or
        // minus infinity, and the time per division follows as -50.
        EXPECT_EQ(waveform.interval(), -1.0) << requested;
        EXPECT_EQ(waveform.timePerDivision(), -50.0) << requested;
        expectHandleTableAsBefore(before);
    }
}

TEST_F(CheckClockRate, SilentRefusalLeavesMinusOneAndShowsNothing) {
    struct Case {
        double requested;
        WORD silent;
    };
    // Silent mode turns both questions and the invalid-number message into the same refusal. The
    // last two rows show that any nonzero low byte means silent, not just 1.
    const Case cases[] = {
        {1.5e-9, 1},       // between two ladder values
        {1e-13, 1},        // below the fastest
        {0.5, 1},          // above the slowest
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {0.0, 1},
        {-1.0, 1},         // what a silent check leaves behind
        {1.5e-9, 0xFF01},  // the low byte counts
        {1.5e-9, 0x00FF},
    };
    win16::ScriptedUser user;  // expects nothing: any box or dialog fails the test
    kit::ScriptScope scope(user);
    for (const Case& c : cases) {
        HostWaveform waveform(c.requested);
        const auto before = liveHandles();
        EXPECT_EQ(check(kvx910, waveform, c.silent, owner), 0) << c.requested;
        EXPECT_EQ(waveform.interval(), -1.0) << c.requested;
        EXPECT_EQ(waveform.timePerDivision(), -50.0) << c.requested;
        EXPECT_EQ(waveform.rateFlag(), 1);
        expectHandleTableAsBefore(before);
    }
}

TEST_F(CheckClockRate, OnlyTheLowByteOfTheSilentFlagCounts) {
    win16::ScriptedUser user;
    user.expectDialog(700, [](win16::DialogSession& dialog) { dialog.click(acceptSlower); });
    kit::ScriptScope scope(user);
    HostWaveform waveform(1.5e-9);
    // 0x0100 is nonzero as a word but its low byte is zero, so the call is not silent and dialog
    // 700 has to appear.
    EXPECT_EQ(check(kvx910, waveform, 0x0100, owner), 1);
    EXPECT_EQ(waveform.interval(), 2e-9);
}

// The check runs without an owner; dialog 700 belongs to the window the host passed.
// A window that is gone shows it: the dialog manager names the owner it was given.
TEST_F(CheckClockRate, Dialog700BelongsToTheHostsWindow) {
    // The handle is made and destroyed beforehand so that it is certain to name no window when the
    // export passes it on.
    HWND gone = win16::createMainWindow("closed");
    DestroyWindow(gone);
    win16::ScriptedUser user;
    user.expectDialog(700, [](win16::DialogSession& dialog) { dialog.click(acceptSlower); });
    kit::ScriptScope scope(user);
    HostWaveform waveform(1.5e-9);
    EXPECT_EQ(check(kvx910, waveform, 0, gone), 1);
    // Room for "0x", four hex digits of a 16-bit handle and the terminating zero.
    char handle[8];
    std::snprintf(handle, sizeof handle, "0x%04X", unsigned(gone));
    // The misuse is the expected outcome here: its text carries the handle that reached the dialog
    // manager, which proves whose window was given as owner.
    kit::expectMisuse({std::string("DialogBox: owner is no window ") + handle});
}

// ---------------------------------------------------------------------------------
// DOTHECLOCKRATE and the Clock Rate dialog

class ClockRateDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(kvx910.instance, 32); }
    void TearDown() override { DestroyWindow(owner); }

    // DOTHECLOCKRATE on the waveform with `act` on dialog 800 (and what it opens),
    // checking the handle table and the windows afterwards.
    INT16 run(HostWaveform& waveform, win16::ScriptedUser& user) {
        // The caller must have scripted dialog 800 already, since it opens and closes within the
        // export below. The waveform must exist by then too, or its blocks would upset the handle
        // comparison.
        kit::ScriptScope scope(user);
        const auto before = liveHandles();
        const std::size_t windowsBefore = win16::windowCount();
        INT16 result = driverExport(kvx910.instance, exports::doTheClockRate)(owner, kvx910.instance, 0,
                                                                             waveform.record.handle, services.handle);
        expectHandleTableAsBefore(before);
        EXPECT_EQ(win16::windowCount(), windowsBefore);
        return result;
    }

    kit::LoadedBuild kvx910{"kvx910"};
    ServicesTable services;
    HWND owner = win16::createMainWindow("host");
};

TEST_F(ClockRateDialog, OpensWithTheIntervalInEveryFieldAndTheFocusOnTimePerDivision) {
    HostWaveform waveform(1.5e-9);
    win16::ScriptedUser user;
    user.expectDialog(800, [](win16::DialogSession& dialog) {
        // All three texts come from one interval: 1.5e-9 per point, times 50 per division, and its
        // reciprocal as the frequency.
        EXPECT_EQ(dialog.text(timePerPoint), "1.5e-09");
        EXPECT_EQ(dialog.text(timePerDivision), "7.5e-08");
        EXPECT_EQ(dialog.text(frequency), "6.66667e+08");
        EXPECT_EQ(dialog.focusId(), timePerDivision);
        // The selection covers the whole text, 7 characters here and 11 in the frequency field, so
        // that typing replaces the old value.
        EXPECT_EQ(SendDlgItemMessage(dialog.window(), timePerDivision, EM_GETSEL, 0, 0), MAKELONG(0, 7));
        dialog.focus(frequency);
        EXPECT_EQ(SendDlgItemMessage(dialog.window(), frequency, EM_GETSEL, 0, 0), MAKELONG(0, 11));
        dialog.click(IDCANCEL);
    });
    EXPECT_EQ(run(waveform, user), 0);
}

TEST_F(ClockRateDialog, LeavingAFieldShowsItsIntervalInTheOtherTwo) {
    struct Case {
        INT16 field;
        const char* typed;
        const char* perDivision;
        const char* perPoint;
        const char* frequency;
    };
    // Suffixes scale the entry: 75n per division is 1.5e-9 per point, 2u per point is 0.0001 per
    // division, and 1k is a period of 0.001. Text that is no number counts as zero, so the other
    // two fields show 0.
    const Case cases[] = {
        {timePerDivision, "75n", "7.5e-08", "1.5e-09", "6.66667e+08"},
        {timePerPoint, "2u", "0.0001", "2e-06", "500000"},
        {frequency, "1k", "0.05", "0.001", "1000"},
        {frequency, "0.000", "0", "0", "0.000"},   // no interval: the entry stays as typed
        {timePerDivision, "fast", "fast", "0", "0"},
        {timePerPoint, "", "0", "", "0"},
    };
    for (const Case& c : cases) {
        HostWaveform waveform(1e-6);
        win16::ScriptedUser user;
        user.expectDialog(800, [&c](win16::DialogSession& dialog) {
            dialog.type(c.field, c.typed);
            // The recomputation happens when the field loses the focus, so the focus must go to a
            // field other than the one typed into.
            dialog.focus(c.field == timePerPoint ? timePerDivision : timePerPoint);
            EXPECT_EQ(dialog.text(timePerDivision), c.perDivision) << c.typed;
            EXPECT_EQ(dialog.text(timePerPoint), c.perPoint) << c.typed;
            EXPECT_EQ(dialog.text(frequency), c.frequency) << c.typed;
            dialog.click(IDCANCEL);
        });
        EXPECT_EQ(run(waveform, user), 0);
        EXPECT_EQ(waveform.interval(), 1e-6) << "cancelled: " << c.typed;
    }
}

// Ok takes the field the user typed into, whether the click moved the focus off it
// or Enter pressed Ok while the focus stayed.
TEST_F(ClockRateDialog, OkTakesTheEntryThroughTheClockCheck) {
    struct Case {
        INT16 field;
        const char* typed;
        bool enter;
    };
    // Every row comes to about 1.5e-9 per point, between the ladder's 1e-9 and 2e-9, so each must
    // lead to the same offer whichever field and key were used.
    const Case cases[] = {
        {timePerPoint, "1.5n", false},
        {timePerPoint, "1.5e-9", true},
        {timePerDivision, "75n", true},
        {frequency, "666.666666M", true},
        {frequency, "666.666666M", false},
    };
    for (const Case& c : cases) {
        HostWaveform waveform(1e-6);
        win16::ScriptedUser user;
        user.expectDialog(800, [&c](win16::DialogSession& dialog) {
            dialog.type(c.field, c.typed);
            c.enter ? dialog.pressEnter() : dialog.click(clockRateOk);
        });
        // Dialog 700 opens from inside dialog 800 once Ok is taken; accepting its offer ends both.
        user.expectDialog(700, [](win16::DialogSession& dialog) {
            EXPECT_EQ(dialog.text(acceptSlower), "Accept &Slower: 2e-09S/Point  (1e-07S/Div)");
            dialog.click(acceptSlower);
        });
        EXPECT_EQ(run(waveform, user), 1) << c.typed;
        EXPECT_EQ(waveform.interval(), 2e-9) << c.typed;
        EXPECT_DOUBLE_EQ(waveform.timePerDivision(), 1e-7);
        // The flag is cleared on success as well as on cancel, unlike in CHECKCLOCKRATE.
        EXPECT_EQ(waveform.rateFlag(), 0);
    }
}

TEST_F(ClockRateDialog, ALadderValueIsAcceptedWithoutAQuestion) {
    HostWaveform waveform(1e-6);
    win16::ScriptedUser user;
    user.expectDialog(800, [](win16::DialogSession& dialog) {
        // Within the tolerance of 1e-9, so no dialog 700 is scripted, and one that appeared would
        // fail the test.
        dialog.type(timePerPoint, "1.00005n");
        dialog.pressEnter();
    });
    EXPECT_EQ(run(waveform, user), 1);
    EXPECT_EQ(waveform.interval(), 1e-9);
    EXPECT_EQ(waveform.timePerDivision(), 1e-9 * 50);
}

TEST_F(ClockRateDialog, CancelKeepsTheIntervalAndClearsTheRateFlag) {
    enum class Way { cancelButton, escape, cannotOpen };
    for (Way way : {Way::cancelButton, Way::escape, Way::cannotOpen}) {
        HostWaveform waveform(1.5e-9);
        win16::ScriptedUser user;
        if (way != Way::cannotOpen) {
            user.expectDialog(800, [way](win16::DialogSession& dialog) {
                // Something is typed first, so that keeping 1.5e-9 shows the entry was dropped and
                // not merely that nothing had changed.
                dialog.type(timePerPoint, "1u");
                way == Way::escape ? dialog.pressEscape() : dialog.click(IDCANCEL);
            });
        }
        win16::setDialogBoxFails(way == Way::cannotOpen);
        // The result tells a dialog that could not open, -1, from one the user cancelled, 0; the
        // waveform ends the same either way.
        EXPECT_EQ(run(waveform, user), way == Way::cannotOpen ? -1 : 0) << int(way);
        win16::setDialogBoxFails(false);
        EXPECT_EQ(waveform.interval(), 1.5e-9) << int(way);
        // Even without a new interval the time per division is written, replacing the stale 1234
        // with 7.5e-8.
        EXPECT_EQ(waveform.timePerDivision(), 1.5e-9 * 50) << int(way);
        EXPECT_EQ(waveform.rateFlag(), 0) << int(way);
    }
}

TEST_F(ClockRateDialog, AnEntryThatIsNoIntervalShowsInvalidNumberAndStays) {
    struct Case {
        INT16 field;
        const char* typed;
    };
    const Case cases[] = {
        {timePerPoint, "abc"}, {timePerPoint, "0"}, {timePerPoint, ""},
        {timePerDivision, "0"}, {timePerDivision, "fast"}, {frequency, "0.000"},
    };
    for (const Case& c : cases) {
        HostWaveform waveform(1.5e-9);
        win16::ScriptedUser user;
        user.expectDialog(800, [&c, &user](win16::DialogSession& dialog) {
            // Scripted inside the dialog because the box appears during the click below, while
            // dialog 800 is still running.
            user.expectMessageBox(350, "Invalid number.", invalidNumberStyle, IDOK);
            dialog.type(c.field, c.typed);
            dialog.click(clockRateOk);
            // The dialog stays with the focus and the text on the faulty entry, so the user can
            // correct it; the script must then cancel to let the export return.
            EXPECT_FALSE(dialog.ended()) << c.typed;
            EXPECT_EQ(dialog.focusId(), c.field) << c.typed;
            EXPECT_EQ(dialog.text(c.field), c.typed);
            dialog.click(IDCANCEL);
        });
        EXPECT_EQ(run(waveform, user), 0) << c.typed;
        EXPECT_EQ(waveform.interval(), 1.5e-9) << c.typed;
    }
}

// A negative time per point goes through the clock check, which refuses it: message
// 350, and the dialog stays.
TEST_F(ClockRateDialog, ANegativeIntervalIsRefusedAndTheDialogStays) {
    HostWaveform waveform(1.5e-9);
    win16::ScriptedUser user;
    user.expectDialog(800, [&user](win16::DialogSession& dialog) {
        user.expectMessageBox(350, "Invalid number.", invalidNumberStyle, IDOK);
        // Unlike "abc" or "0", this parses to a nonzero number, so it is the clock check and not
        // the entry itself that turns it down.
        dialog.type(timePerPoint, "-1e-9");
        dialog.click(clockRateOk);
        EXPECT_FALSE(dialog.ended());
        EXPECT_EQ(dialog.focusId(), timePerPoint);
        dialog.click(IDCANCEL);
    });
    EXPECT_EQ(run(waveform, user), 0);
    EXPECT_EQ(waveform.interval(), 1.5e-9);
}

TEST_F(ClockRateDialog, CancelInDialog700KeepsTheClockRateDialogOpen) {
    HostWaveform waveform(1e-6);
    win16::ScriptedUser user;
    user.expectDialog(800, [&user](win16::DialogSession& dialog) {
        // In CHECKCLOCKRATE the same Cancel takes the slower value; here it only withdraws the
        // entry, since the user can still type another.
        user.expectDialog(700, [](win16::DialogSession& fix) { fix.click(IDCANCEL); });
        dialog.type(timePerPoint, "1.5n");
        dialog.pressEnter();
        EXPECT_FALSE(dialog.ended());
        EXPECT_EQ(dialog.focusId(), timePerPoint);
        dialog.pressEscape();
    });
    EXPECT_EQ(run(waveform, user), 0);
    // The offer of 2e-9 was declined and the dialog then escaped, so neither the typed nor the
    // offered interval may reach the waveform.
    EXPECT_EQ(waveform.interval(), 1e-6);
}

TEST_F(ClockRateDialog, SlowerThanTheSlowestAsksYesOrNo) {
    const std::string kvx910Question = question("KVX91X", "0.2 sec/point", "10.0 sec/div");
    HostWaveform waveform(1e-6);
    win16::ScriptedUser user;
    user.expectDialog(800, [&](win16::DialogSession& dialog) {
        user.expectMessageBox(1104, kvx910Question, questionWithYesNo, IDNO);
        // 25 seconds per division is 0.5 per point, slower than the 0.2 at which kvx910 ends.
        dialog.type(timePerDivision, "25");
        dialog.pressEnter();
        EXPECT_FALSE(dialog.ended()) << "No keeps the dialog open";
        EXPECT_EQ(dialog.focusId(), timePerDivision);
        // The entry is still in the field, so Enter submits it again without retyping and brings
        // the same question, answered Yes this time.
        user.expectMessageBox(1104, kvx910Question, questionWithYesNo, IDYES);
        dialog.pressEnter();
        EXPECT_TRUE(dialog.ended());
    });
    EXPECT_EQ(run(waveform, user), 1);
    EXPECT_EQ(waveform.interval(), 0.2);
    EXPECT_EQ(waveform.timePerDivision(), 10.0);
}

TEST_F(ClockRateDialog, IdokRecomputesFromTheCurrentFieldAndStays) {
    auto* procedure = driverExport(kvx910.instance, exports::clockRateDialogProcedure);
    HostWaveform waveform(1e-6);
    win16::ScriptedUser user;
    user.expectDialog(800, [procedure](win16::DialogSession& dialog) {
        dialog.type(timePerDivision, "75n");
        EXPECT_EQ(dialog.text(timePerPoint), "1e-06") << "typing alone recomputes nothing";
        // The message goes straight to the dialog procedure, as the dialog's own Ok button sends
        // 1000. Here lParam carries no control window in its low word and the click notification
        // in its high word.
        EXPECT_EQ(procedure(dialog.window(), WM_COMMAND, IDOK, MAKELONG(0, BN_CLICKED)), TRUE);
        EXPECT_EQ(dialog.text(timePerPoint), "1.5e-09");
        EXPECT_EQ(dialog.text(frequency), "6.66667e+08");
        EXPECT_FALSE(dialog.ended());
        dialog.click(IDCANCEL);
    });
    EXPECT_EQ(run(waveform, user), 0);
}

// Every build asks for its own clock help key from its own Help button.
class ClockRateHelp : public ::testing::TestWithParam<std::string> {};

TEST_P(ClockRateHelp, HelpAsksForTheBuildsClockKey) {
    kit::LoadedBuild build(GetParam());
    ASSERT_GE(build.instance, 32);
    // The digits after "kvx" form the start of the help key: "kvx940" asks for "940clok".
    const std::string family = GetParam().substr(3);
    const bool twoChannelLayout = family == "940" || family == "230" || family == "950";
    // The Help button's id depends on the build's dialog template: 514 for 940, 230 and 950, 516
    // for the others.
    const INT16 helpId = twoChannelLayout ? 514 : 516;
    ServicesTable services;
    HostWaveform waveform(1e-6);
    win16::ScriptedUser user;
    user.expectDialog(800, [helpId](win16::DialogSession& dialog) {
        EXPECT_TRUE(dialog.click(helpId));
        // Help must not end the dialog, so the script cancels it, which is why the export is
        // expected to return 0.
        EXPECT_FALSE(dialog.ended());
        dialog.click(IDCANCEL);
    });
    kit::ScriptScope scope(user);
    EXPECT_EQ(driverExport(build.instance, exports::doTheClockRate)(0, build.instance, 0, waveform.record.handle,
                                                                     services.handle),
              0);
    // The whole list is compared, so a second request or a key of another build would fail too.
    EXPECT_EQ(helpRequests(), std::vector<std::string>{family + "clok"});
}

INSTANTIATE_TEST_SUITE_P(Builds, ClockRateHelp, ::testing::ValuesIn(kit::allModels),
                         [](const auto& info) { return info.param; });

}  // namespace
