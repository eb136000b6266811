// DISPLAYDETAIL: the Display Detail dialog shows a waveform's XINCR, volts per
// division, YOFF and YZERO as the export path would send them, and writes nothing.
#include <cstring>
#include <limits>

#include "host/driver.h"
#include "host/services.h"
#include "kit/kit.h"
#include "records/records.h"

namespace {

// Control ids of the four value texts in dialog 900. shownFor reads them in this order into the
// members of Shown, so a change of order here has to be made there too.
constexpr INT16 xincrValue = 901;
constexpr INT16 yscaleValue = 902;
constexpr INT16 yoffValue = 903;
constexpr INT16 yzeroValue = 904;

// The tests fill this by position, as in {2e-9, 1.016, -0.3, 127}, so the member order matters.
// The three doubles go into the info record and upperLimit into the waveform record.
struct WaveformValues {
    double interval;
    double span;
    double offset;
    LONG upperLimit;
};

// A host waveform record with its info record, freed at the end of the scope.
struct HostWaveform {
    kit::Block record{waveformRecord::size};
    kit::Block info{waveformInfo::size};

    explicit HostWaveform(const WaveformValues& values) {
        void* fields = GlobalLock(record.handle);
        // Fields not set below hold 0x5A bytes, and 0xA5 bytes in the info record, so a value the
        // driver takes from one of them does not pass as a plausible zero. The fill has to come
        // before the set calls or it would wipe them.
        std::memset(fields, 0x5A, waveformRecord::size);
        waveformRecord::infoHandle.set(fields, info.handle);
        waveformRecord::upperLimit.set(fields, values.upperLimit);
        GlobalUnlock(record.handle);
        fields = GlobalLock(info.handle);
        std::memset(fields, 0xA5, waveformInfo::size);
        waveformInfo::sampleInterval.set(fields, values.interval);
        waveformInfo::verticalSpan.set(fields, values.span);
        waveformInfo::verticalOffset.set(fields, values.offset);
        GlobalUnlock(info.handle);
    }
    // Both records byte for byte.
    std::vector<BYTE> bytes() const {
        std::vector<BYTE> all;
        for (HGLOBAL handle : {record.handle, info.handle}) {
            const auto* block = static_cast<const BYTE*>(GlobalLock(handle));
            // GlobalSize gives the size of the allocated block, so a write behind the last field
            // but inside the block is compared as well.
            all.insert(all.end(), block, block + GlobalSize(handle));
            GlobalUnlock(handle);
        }
        return all;
    }
};

using kit::liveHandles;
using kit::ServicesTable;

struct Shown {
    std::string xincr, yscale, yoff, yzero;
};

class DisplayDetail : public ::testing::TestWithParam<std::string> {
protected:
    // In 16-bit Windows a module handle below 32 is an error code. A failure here skips the test
    // body, while TearDown still runs.
    void SetUp() override { ASSERT_GE(build.instance, 32) << GetParam(); }
    void TearDown() override { DestroyWindow(owner); }

    INT16 helpId() const {
        const std::string& model = GetParam();
        return model == "kvx940" || model == "kvx230" || model == "kvx950" ? 514 : 516;
    }

    // DISPLAYDETAIL with `act` on dialog 900; the records, the handle table and the
    // windows are as before.
    INT16 display(const WaveformValues& values, const win16::ScriptedUser::DialogAction& act) {
        HostWaveform waveform(values);
        win16::ScriptedUser user;
        // An empty action registers no dialog at all, which is what the case of a dialog that
        // cannot open needs.
        if (act) user.expectDialog(900, act);
        kit::ScriptScope scope(user);
        // The snapshots are taken after the waveform and the script are set up, so that only the
        // driver call lies between them and the checks below.
        const auto recordsBefore = waveform.bytes();
        const auto handlesBefore = liveHandles();
        const std::size_t windowsBefore = win16::windowCount();
        INT16 result = driverExport(build.instance, exports::displayDetail)(owner, build.instance,
                                                                            waveform.record.handle, services.handle);
        EXPECT_EQ(waveform.bytes(), recordsBefore) << "nothing is written back";
        EXPECT_EQ(liveHandles(), handlesBefore);
        EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
        EXPECT_EQ(win16::windowCount(), windowsBefore);
        return result;
    }
    Shown shownFor(const WaveformValues& values) {
        // The texts are read inside the action, while the dialog is open, and OK then lets the
        // driver call return. If the dialog never opens the strings stay empty and the comparisons
        // in the tests fail.
        Shown shown;
        display(values, [&shown](win16::DialogSession& dialog) {
            shown = {dialog.text(xincrValue), dialog.text(yscaleValue), dialog.text(yoffValue),
                     dialog.text(yzeroValue)};
            dialog.click(IDOK);
        });
        return shown;
    }

    kit::LoadedBuild build{GetParam()};
    ServicesTable services;
    HWND owner = win16::createMainWindow("host");
};

TEST_P(DisplayDetail, ShowsThePreambleValuesOfTheWaveform) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        WaveformValues values;
        Shown shown;
    };
    // As long as the offset fits, YOFF is minus the offset divided by YMULT and YZERO is zero:
    // 0.24 V at 0.04 V per level gives -6. Otherwise YOFF is 0 and YZERO carries the volts. The
    // levels must stay below upperLimit - 1, so 75 fails with 76 and passes with 77. A zero XINCR
    // reads 0.0000E0, but a zero YZERO reads 0.0E+0. NaN is shown as zero and an infinite offset
    // as the largest double.
    const Case cases[] = {
        // 1.016 V over the height: 0.1 V/div, YMULT 0.004, 0.3 V is 75 levels.
        {{2e-9, 1.016, -0.3, 127}, {"2.0000E-9", "1.0000E-1", "75", "0.0E+0"}},
        {{2e-9, 1.016, 0.3, 127}, {"2.0000E-9", "1.0000E-1", "-75", "0.0E+0"}},
        // 150 levels do not fit below 126: the offset is shown in volts.
        {{2e-9, 1.016, -0.6, 127}, {"2.0000E-9", "1.0000E-1", "0", "-6.0000E-1"}},
        {{2e-9, 1.016, 0.6, 127}, {"2.0000E-9", "1.0000E-1", "0", "6.0000E-1"}},
        {{2e-9, 1.016, -0.3, 76}, {"2.0000E-9", "1.0000E-1", "0", "-3.0000E-1"}},  // 75 = limit - 1
        {{2e-9, 1.016, -0.3, 77}, {"2.0000E-9", "1.0000E-1", "75", "0.0E+0"}},
        {{1e-6, 1.0, 0.0, 127}, {"1.0000E-6", "1.0000E-1", "0", "0.0E+0"}},
        {{0.04, 10.16, 0.24, 127}, {"4.0000E-2", "1.0000E0", "-6", "0.0E+0"}},
        // Beyond the largest step YMULT is -1.0: 25 V/div without its sign, the
        // offset in levels with the sign the division gives it.
        {{1e-6, 50800 * 1.01, -30.4, 127}, {"1.0000E-6", "2.5000E1", "-30", "0.0E+0"}},
        {{0.0, 1.016, -0.3, 127}, {"0.0000E0", "1.0000E-1", "75", "0.0E+0"}},
        {{std::numeric_limits<double>::quiet_NaN(), 1.016, -inf, 127}, {"0.0000E0", "1.0000E-1", "0", "-1.7977E308"}},
    };
    for (const Case& c : cases) {
        Shown shown = shownFor(c.values);
        const std::string what = std::to_string(c.values.span) + " V, " + std::to_string(c.values.offset) + " V";
        EXPECT_EQ(shown.xincr, c.shown.xincr) << what;
        EXPECT_EQ(shown.yscale, c.shown.yscale) << what;
        EXPECT_EQ(shown.yoff, c.shown.yoff) << what;
        EXPECT_EQ(shown.yzero, c.shown.yzero) << what;
    }
}

TEST_P(DisplayDetail, ShowsTheSameYzeroEveryTime) {
    // 0.6 V is 150 levels of 0.004 V, too many for YOFF, so YZERO is used. The third call, with a
    // zero YZERO, comes between equal ones in the same loaded build, so a value left over from an
    // earlier display would show up.
    const WaveformValues values{2e-9, 1.016, -0.6, 127};
    EXPECT_EQ(shownFor(values).yzero, "-6.0000E-1");
    EXPECT_EQ(shownFor(values).yzero, "-6.0000E-1");
    EXPECT_EQ(shownFor({2e-9, 1.016, -0.3, 127}).yzero, "0.0E+0");
    EXPECT_EQ(shownFor(values).yzero, "-6.0000E-1");
}

TEST_P(DisplayDetail, HelpAsksForTheDetailKeyAndTheDialogStays) {
    const INT16 help = helpId();
    EXPECT_EQ(display({2e-9, 1.016, -0.3, 127},
                      [help](win16::DialogSession& dialog) {
                          EXPECT_TRUE(dialog.click(help));
                          // Help must leave the dialog open, and only the Enter that follows ends
                          // it.
                          EXPECT_FALSE(dialog.ended());
                          dialog.pressEnter();
                          EXPECT_TRUE(dialog.ended());
                      }),
              1);
    // Comparing the whole list also demands that the one click made exactly one request.
    EXPECT_EQ(helpRequests(), std::vector<std::string>{"kvxdisp"});
}

// Nothing to cancel: every way out, and a dialog that cannot open, gives 1.
TEST_P(DisplayDetail, ReturnsOneHoweverTheDialogEnds) {
    const std::vector<win16::ScriptedUser::DialogAction> endings{
        [](win16::DialogSession& dialog) { dialog.click(IDOK); },
        [](win16::DialogSession& dialog) { dialog.pressEnter(); },
        [](win16::DialogSession& dialog) { dialog.pressEscape(); },
        [](win16::DialogSession& dialog) { dialog.close(); },
    };
    for (const auto& ending : endings) {
        EXPECT_EQ(display({2e-9, 1.016, -0.3, 127}, [&ending](win16::DialogSession& dialog) {
                      ending(dialog);
                      EXPECT_TRUE(dialog.ended());
                  }),
                  1);
    }
    // This switch outlives the call, so it is turned off again before the next test. display still
    // checks on this path that records, handles, locks and windows are unchanged.
    win16::setDialogBoxFails(true);
    EXPECT_EQ(display({2e-9, 1.016, -0.3, 127}, nullptr), 1);
    win16::setDialogBoxFails(false);
}

// The model name becomes the suffix of each test name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Builds, DisplayDetail, ::testing::ValuesIn(kit::allModels),
                         [](const auto& info) { return info.param; });

}  // namespace
