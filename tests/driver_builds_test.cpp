// The eight builds as the host sees them: the answering exports, the module's
// description of itself, the string table and the dialog templates.
#include <cstring>
#include <map>
#include <regex>

#include "gpib/config.h"
#include "host/driver.h"
#include "host/instrument.h"
#include "host/waveforms.h"
#include "kit/acquire_kit.h"
#include "kit/bus_kit.h"
#include "kit/kit.h"
#include "records/exports.h"
#include "records/records.h"

namespace {

// What each build is expected to answer, written out by hand so that the tests do not compare the
// driver with itself. The rows of builds fill the members by position.
struct BuildFacts {
    std::string model;
    std::string moduleName;
    std::string version;
    // Expected both in the instrument limits record and, as a number, in message 1103.
    DWORD maxRecordLength;
    std::string familyLabel;
    // Differs from familyLabel for kvx250 and kvx230: their messages say KVX2XX, but the search
    // control names KVX250 or KVX230.
    std::string modelLabel;
    std::vector<std::string> sources;  // in dialog order, ids from 501
    // Also the anchor for the fixed controls of the Acquire dialog, whose ids are counted back
    // from it.
    WORD helpId;
    WORD searchId;
    // Texts of the Send dialog's controls from 619 on, with the & that marks the mnemonic. An
    // empty list means that control 618 is absent too.
    std::vector<std::string> recordLengths;
    std::string acquireCaption;
    std::string sendCaption;
    // In seconds per point.
    double slowestInterval;
};

// The position gives the control id, counted from 501: here REF1 is 505 and MATH3 is 511, while in
// twoChannels REF1 is 503 and MATH3 is 509. Both lists must stand above builds, which copies them
// during static initialization.
const std::vector<std::string> fourChannels{"CH1",  "CH2",  "CH3",  "CH4",   "REF1",  "REF2",
                                            "REF3", "REF4", "MATH1", "MATH2", "MATH3"};
const std::vector<std::string> twoChannels{"CH1", "CH2", "REF1", "REF2", "REF3", "REF4", "MATH1", "MATH2", "MATH3"};

const std::vector<BuildFacts> builds{
    {"kvx910", "WKVX", " 3.01.00 ", 75000, "KVX91X", "KVX91X", fourChannels, 516, 517,
     {"&500", "1000", "2500", "5000", "15000", "50000", "75000"}, "Acquire - KVX91X Series", "Send - KVX91X Series", 0.2},
    {"kvx270", "WKVX", " 3.01.00 ", 15000, "KVX27X", "KVX27X", fourChannels, 516, 517,
     {"&500", "1000", "2500", "5000", "15000"}, "Acquire - KVX27X Series", "Send - KVX27X Series", 0.04},
    {"kvx920", "WDSOKVX", " 3.00 ", 50000, "KVX92X", "KVX92X", fourChannels, 516, 517,
     {"&500", "1000", "2500", "5000", "10000", "15000", "50000"}, "Acquire - KVX Series", "Send - KVX 92X Series", 0.2},
    {"kvx930", "WDSOKVX", " 3.00 ", 30000, "KVX93X", "KVX93X", fourChannels, 516, 517,
     {"&500", "1000", "2500", "5000", "10000", "15000", "30000"}, "Acquire - KVX Series", "Send - KVX 93X Series", 0.4},
    {"kvx940", "WDSOKVX", " 3.00 ", 15000, "KVX94X", "KVX94X", twoChannels, 514, 515,
     {"&500", "1000", "2500", "5000", "10000", "15000"}, "Acquire - KVX Series", "Send - KVX 94X Series", 4e-05},
    {"kvx250", "WDSOKVX", " 3.00 ", 2000, "KVX2XX", "KVX250", fourChannels, 516, 517, {"&500", "1000", "2000"},
     "Acquire - KVX Series", "Send - KVX 2XX Series", 0.1},
    {"kvx230", "WDSOKVX", " 3.00 ", 2000, "KVX2XX", "KVX230", twoChannels, 514, 515, {"&500", "1000", "2000"},
     "Acquire - KVX Series", "Send - KVX 2XX Series", 0.1},
    {"kvx950", "WDSOKVX", " 3.00 ", 1000, "KVX95X", "KVX95X", {"CH1", "CH2", "REF1", "REF2", "MATH1"}, 514, 515, {},
     "Acquire - KVX Series", "Send - KVX 95X Series", 0.1},
};

// GoogleTest finds this by argument-dependent lookup and prints the model name instead of a dump
// of the struct's bytes.
void PrintTo(const BuildFacts& facts, std::ostream* out) { *out << facts.model; }

class EveryBuild : public ::testing::TestWithParam<BuildFacts> {
protected:
    void SetUp() override { ASSERT_GE(build.instance, 32) << GetParam().model; }

    std::string string(WORD id) {
        char text[300];
        // A missing string gives an empty text, so the comparison in the test fails and shows the
        // expected text.
        return LoadString(build.instance, id, text, sizeof text) ? text : "";
    }
    const DialogTemplate& dialog(WORD id) {
        const DialogTemplate* found = win16::findDialogTemplate(build.instance, id);
        // The exception makes GoogleTest fail the test at this point, so callers can use the
        // reference without a check.
        if (!found) throw std::runtime_error("no template " + std::to_string(id));
        return *found;
    }
    // Null means that the template has no such control, and the tests for absent controls rely on
    // it. The pointer refers into the template's own list of items.
    static const DialogItemTemplate* item(const DialogTemplate& dialog, WORD id) {
        for (const auto& control : dialog.items)
            if (control.id == id) return &control;
        return nullptr;
    }
    static std::string itemText(const DialogTemplate& dialog, WORD id) {
        const DialogItemTemplate* control = item(dialog, id);
        // The id goes into the replacement text so that a failed comparison names the missing
        // control.
        return control ? control->text : "<missing " + std::to_string(id) + ">";
    }

    kit::LoadedBuild build{GetParam().model};
};

TEST_P(EveryBuild, DescribesItselfUnderItsModuleName) {
    auto module = win16::moduleInfo(build.instance);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->moduleName, GetParam().moduleName);
    EXPECT_EQ(module->description, "Driver for the KVX series scopes ");
}

TEST_P(EveryBuild, WritesItsVersionTextWithItsNulAndNothingMore) {
    // The six bytes behind the record are a margin. The whole block is filled with 'x', so a text
    // that runs past the record still shows in the count below.
    kit::Block block(versionBlock::size + 6, GMEM_MOVEABLE);
    auto* bytes = static_cast<char*>(GlobalLock(block.handle));
    std::memset(bytes, 'x', versionBlock::size + 6);
    GlobalUnlock(block.handle);

    auto* getDriverVersion = driverExport(build.instance, exports::getDriverVersion);
    ASSERT_NE(getDriverVersion, nullptr);
    EXPECT_EQ(getDriverVersion(block.handle), 1);

    bytes = static_cast<char*>(GlobalLock(block.handle));
    // Counts the bytes up to the first 'x' that is left. The version texts contain no 'x', so the
    // count includes the terminating NUL.
    size_t written = 0;
    while (bytes[written] != 'x') ++written;
    EXPECT_EQ(std::string(bytes), GetParam().version);
    // " 3.01.00 " is nine characters and " 3.00 " is six, each with one more for the NUL.
    EXPECT_EQ(written, GetParam().model == "kvx910" || GetParam().model == "kvx270" ? 10u : 7u);
    GlobalUnlock(block.handle);
    EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
}

TEST_P(EveryBuild, WritesTheInstrumentLimitsWithItsOwnRecordLength) {
    kit::Block block(instrumentLimits::size);
    auto* getInstrumentLimits = driverExport(build.instance, exports::getInstrumentLimits);
    ASSERT_NE(getInstrumentLimits, nullptr);
    EXPECT_EQ(getInstrumentLimits(block.handle), 1);

    using namespace instrumentLimits;
    const void* limits = GlobalLock(block.handle);
    // The only field that differs between the builds; the others are compared with the same
    // constants for each of them.
    EXPECT_EQ(maxRecordLength.get(limits), GetParam().maxRecordLength);
    EXPECT_EQ(constantAt0.get(limits), 25400.0);
    EXPECT_EQ(constantAt8.get(limits), 7.968627450980392e-05);
    EXPECT_EQ(constantAt16.get(limits), 50000.0);
    EXPECT_EQ(constantAt24.get(limits), -50000.0);
    EXPECT_EQ(constantAt36.get(limits), 2u);
    EXPECT_EQ(highestLevel.get(limits), 127);
    EXPECT_EQ(lowestLevel.get(limits), -128);
    EXPECT_EQ(constantAt48.get(limits), 8.0);
    EXPECT_EQ(constantAt56.get(limits), 1u);
    EXPECT_EQ(constantAt60.get(limits), 0u);
    GlobalUnlock(block.handle);
}

TEST_P(EveryBuild, AnswersTheHostsQuestions) {
    EXPECT_EQ(driverExport(build.instance, exports::getValidBuses)(), 1);
    EXPECT_EQ(driverExport(build.instance, exports::getTransferCap)(), 0);
    EXPECT_EQ(driverExport(build.instance, exports::checkForExternalClock)(), 0);
    EXPECT_EQ(driverExport(build.instance, exports::exportedStub)(), 0);
    auto* checkAmpOffset = driverExport(build.instance, exports::checkAmpOffset);
    // The answer has to be 1 both for zeros and for a mix that includes 0xFFFF and 0x8000.
    EXPECT_EQ(checkAmpOffset(0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(checkAmpOffset(0xFFFF, 1, 2, 3, 0x8000, 5, 6, 7, 8, 9), 1);
    EXPECT_EQ(driverExport(build.instance, exports::wep)(0), 1);
}

TEST_P(EveryBuild, NamesItsFamilyInItsMessages) {
    const std::string family = GetParam().familyLabel;
    EXPECT_EQ(string(1100), "Error acquiring waveform from " + family + ".");
    EXPECT_EQ(string(1101), "Error sending waveform to " + family + ".");
    EXPECT_EQ(string(1102), "All addresses searched.  No " + family + " found.");
    // The number comes from the same entry that the limits record is checked against, so the
    // message and the record cannot drift apart. For kvx950 it reads 1000 points.
    EXPECT_EQ(string(1103), "Data has more than " + std::to_string(GetParam().maxRecordLength) +
                                " points.  Too large for " + family + " record length.");
    EXPECT_EQ(string(304), "Waveform name '%s' already exists.");
    EXPECT_EQ(string(1106), "Cannot allocate reference Memory.");
}

// What the slowest-rate question says must be what the driver does: the interval it
// offers, and its time per division at 50 points per division.
TEST_P(EveryBuild, SlowestRateQuestionStatesTheSlowestIntervalAtFiftyPointsPerDivision) {
    std::smatch m;
    // The match results hold iterators into this string, so it has to be a named variable that
    // lives as long as m.
    std::string question = string(1104);
    std::regex pattern(R"(^(\S+) cannot run at clock rates slower than ([0-9.]+) (u?)sec/point )"
                       R"(\(([0-9.]+) (m?)sec/div\)\.  Is ([0-9.]+) (u?)sec/point acceptable\?$)");
    ASSERT_TRUE(std::regex_match(question, m, pattern)) << question;
    EXPECT_EQ(m[1], GetParam().familyLabel);
    // The optional u and m prefixes scale the numbers to seconds. For kvx940, 40 usec/point is
    // 4e-05 s, and 50 points make 0.002 s, or 2 msec/div. The products need not be exact to the
    // last bit, hence EXPECT_DOUBLE_EQ.
    double perPoint = std::stod(m[2]) * (m[3] == "u" ? 1e-6 : 1.0);
    double perDivision = std::stod(m[4]) * (m[5] == "m" ? 1e-3 : 1.0);
    EXPECT_DOUBLE_EQ(perPoint, GetParam().slowestInterval);
    EXPECT_DOUBLE_EQ(perDivision, GetParam().slowestInterval * 50);
    EXPECT_EQ(m[6], m[2]);
}

TEST_P(EveryBuild, AcquireDialogOffersItsSourcesThenTheFixedControls) {
    const DialogTemplate& acquire = dialog(500);
    EXPECT_EQ(acquire.caption, GetParam().acquireCaption);
    WORD id = 501;
    for (const std::string& source : GetParam().sources) {
        std::string expected = source;
        // The mnemonic mark goes before the last character, so CH1 is expected as CH&1 and MATH2
        // as MATH&2.
        expected.insert(expected.size() - 1, "&");
        EXPECT_EQ(itemText(acquire, id), expected);
        // A plain radio button, unlike BS_AUTORADIOBUTTON, does not move its check mark by itself
        // when clicked; that is left to the dialog's code.
        EXPECT_EQ(item(acquire, id)->style & BS_TYPEMASK, BS_RADIOBUTTON) << "plain radio " << id;
        ++id;
    }
    const WORD help = GetParam().helpId;
    // Ids between the last source and the first fixed control must be free. For kvx950 the sources
    // end at 505 and the fixed controls start at 510, so 506 to 509 are checked; with the two
    // longer lists there is no gap.
    for (WORD unused = id; unused < help - 4; ++unused) EXPECT_EQ(item(acquire, unused), nullptr) << unused;
    EXPECT_EQ(itemText(acquire, help - 4), "&Replace Current Waveform");
    EXPECT_EQ(itemText(acquire, help - 3), "Create &New Waveform");
    EXPECT_EQ(item(acquire, help - 2)->className, "EDIT");
    EXPECT_EQ(itemText(acquire, help - 1), "Name:");
    EXPECT_EQ(itemText(acquire, help), "&Help");
    EXPECT_EQ(itemText(acquire, IDOK), "&Ok");
    EXPECT_EQ(itemText(acquire, IDCANCEL), "&Cancel");
}

TEST_P(EveryBuild, NoScopeDialogSearchesForItsModel) {
    const DialogTemplate& noScope = dialog(400);
    // Uses the model label and not the family label, so kvx230 has to offer a search for any
    // KVX230.
    EXPECT_EQ(itemText(noScope, GetParam().searchId), "&Search the Bus for any " + GetParam().modelLabel);
    EXPECT_NE(item(noScope, 4), nullptr);
    EXPECT_NE(item(noScope, IDCANCEL), nullptr);
}

TEST_P(EveryBuild, SendDialogOffersItsReferencesAndRecordLengths) {
    const DialogTemplate& send = dialog(600);
    EXPECT_EQ(send.caption, GetParam().sendCaption);
    const auto& sources = GetParam().sources;
    WORD id = 501;
    for (const std::string& source : sources) {
        // True only if the name starts with REF. The Send dialog is checked for the references
        // alone, with the mark before the digit, as in REF&1.
        if (source.rfind("REF", 0) == 0) {
            EXPECT_EQ(itemText(send, id), "REF&" + source.substr(3));
        }
        // Counts for channels and maths too, because a reference keeps the id it has in the
        // Acquire dialog.
        ++id;
    }
    const auto& lengths = GetParam().recordLengths;
    // Control 618 has to be there exactly when the build offers record lengths.
    EXPECT_EQ(item(send, 618) != nullptr, !lengths.empty());
    for (size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(itemText(send, WORD(619 + i)), lengths[i]);
    // The id after the last length must be free, so a surplus entry is noticed. For kvx910, with
    // seven lengths, that is 626; for kvx950, with none, it is 619.
    EXPECT_EQ(item(send, WORD(619 + lengths.size())), nullptr);
    EXPECT_EQ(itemText(send, GetParam().helpId), "&Help");
    // True for kvx910 and kvx270, whose templates differ from the others in a few blanks that the
    // tests compare exactly.
    const bool firstGeneration = GetParam().moduleName == "WKVX";
    EXPECT_EQ(itemText(send, 113), firstGeneration ? " Location " : "Location");
}

TEST_P(EveryBuild, ClockAndDetailDialogsCarryTheHelpId) {
    const bool firstGeneration = GetParam().moduleName == "WKVX";
    EXPECT_EQ(dialog(700).caption, firstGeneration ? "Invalid  Clock Rate" : "Invalid  ClockRate");
    EXPECT_EQ(dialog(800).caption, " KVX Series Clock Rate ");
    EXPECT_EQ(dialog(800).cy, GetParam().model == "kvx270" ? 119 : 129);
    // The Ok button of this dialog has the id 1000, not IDOK as in the Acquire dialog.
    EXPECT_EQ(itemText(dialog(800), 1000), "&Ok");
    EXPECT_EQ(itemText(dialog(800), GetParam().helpId), "&Help");
    EXPECT_EQ(dialog(900).caption, "KVX Series Display Detail");
    EXPECT_EQ(itemText(dialog(900), GetParam().helpId), "&Help");
    // This is the text in the template. In the running dialog the same control shows the XINCR
    // value.
    EXPECT_EQ(itemText(dialog(900), 901), "XINCR Text");
}

INSTANTIATE_TEST_SUITE_P(Builds, EveryBuild, ::testing::ValuesIn(builds),
                         [](const auto& info) { return info.param.model; });

TEST(Builds, TwoBuildsLoadedSideBySideAnswerWithTheirOwnProfiles) {
    kit::LoadedBuild kvx910("kvx910");
    kit::LoadedBuild kvx950("kvx950");
    // Both builds write to the same block while both are loaded, so the second call has to replace
    // the 75000 of the first with its own 1000.
    kit::Block limits(instrumentLimits::size);
    driverExport(kvx910.instance, exports::getInstrumentLimits)(limits.handle);
    EXPECT_EQ(instrumentLimits::maxRecordLength.get(GlobalLock(limits.handle)), 75000u);
    GlobalUnlock(limits.handle);
    driverExport(kvx950.instance, exports::getInstrumentLimits)(limits.handle);
    EXPECT_EQ(instrumentLimits::maxRecordLength.get(GlobalLock(limits.handle)), 1000u);
    GlobalUnlock(limits.handle);
}

// Each build keeps its module-wide state to itself: the last source chosen in the
// Acquire dialog, which a call without a settings block opens the dialog with, stays
// that build's own while another build is loaded beside it and used.
TEST(Builds, TwoBuildsLoadedSideBySideKeepTheirOwnLastChoices) {
    kit::VirtualClock clock(1);
    // Each build gets a simulated scope of its own model on a board of its own: kvx910 on board 0
    // and kvx920 on board 1. Going on without them would be pointless, hence the ASSERT.
    ASSERT_EQ(gpib::configure("GPIB0 sim scope=kvx910@1\nGPIB1 sim scope=kvx920@1"), "");
    kit::LoadedBuild kvx910("kvx910");
    kit::LoadedBuild kvx920("kvx920");
    kit::ServicesTable services;
    HGLOBAL current = newWaveform("current");
    auto acquire = [&](const kit::LoadedBuild& build, int board, win16::ScriptedUser::DialogAction act) {
        // Each call gets a new record, so the earlier choice cannot reach the dialog through the
        // instrument and has to come from the build itself.
        HGLOBAL instrument = createInstrumentRecord(board, 1, -1);  // no settings block yet
        win16::ScriptedUser user;
        user.expectDialog(500, std::move(act));
        DWORD result;
        {
            kit::ScriptScope script(user);
            result = driverExport(build.instance, exports::doTheAcquire)(0, build.instance, instrument, 0, 0, current,
                                                                         firstWaveform(), services.handle);
        }
        // Apart from 0 and acquireCancelled, the low word of the result is a memory handle that
        // the caller has to free.
        if (result != 0 && result != acquireCancelled) GlobalFree(LOWORD(result));
        freeInstrumentRecord(instrument);
        return result;
    };
    auto checkedSource = [](win16::DialogSession& dialog) {
        // 501 to 511 covers the longest source list. exists is asked first because shorter lists
        // lack some of these ids. The cast on the final 0 gives both returns the same type, which
        // the lambda needs.
        for (INT16 id = 501; id <= 511; ++id)
            if (dialog.exists(id) && dialog.checked(id)) return id;
        return INT16(0);
    };
    // Chooses the second source in kvx910. This acquisition has to succeed, since the last step
    // expects the choice to be remembered.
    EXPECT_NE(acquire(kvx910, 0, kit::chooseSource(502, std::nullopt)), 0u);
    // No source has the id 0, so a dialog that never opened would fail the comparisons at the end.
    INT16 opened920 = 0, opened910 = 0;
    // kvx920 runs between the two kvx910 calls. With shared state it would open at 502 instead of
    // its own 501. Escape ends the dialog without choosing a source.
    EXPECT_EQ(acquire(kvx920, 1, [&](win16::DialogSession& dialog) {
                  opened920 = checkedSource(dialog);
                  dialog.pressEscape();
              }),
              acquireCancelled);
    EXPECT_EQ(acquire(kvx910, 0, [&](win16::DialogSession& dialog) {
                  opened910 = checkedSource(dialog);
                  dialog.pressEscape();
              }),
              acquireCancelled);
    EXPECT_EQ(opened920, 501);
    EXPECT_EQ(opened910, 502);
    // The waveforms and the bus configuration are not tied to this scope, so they are cleared here
    // for the tests that follow.
    freeAllWaveforms();
    gpib::resetConfiguration();
}

}  // namespace
