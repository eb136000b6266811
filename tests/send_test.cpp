// DOTHESEND as the host calls it, against the simulated scope: the messages on the
// bus byte for byte, the round trip through a reference memory, the marker limits,
// the block in parts and its retries, the remembered choices, and every failure.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include "kit/bus_kit.h"
#include "kit/send_kit.h"
#include "sim/signals.h"

namespace {

using win16::DialogSession;

// Cancel comes back from this box as result 0, while Retry makes the send start the failed step
// again. The other style offers only OK, so the call ends with 0 after it.
constexpr UINT retryCancel = MB_RETRYCANCEL | MB_ICONSTOP | MB_TASKMODAL;
constexpr UINT okStop = MB_OK | MB_ICONSTOP | MB_TASKMODAL;

// The dialog answered: the reference, then OK with what the dialog proposes.
win16::ScriptedUser::DialogAction sendTo(INT16 reference) {
    // The reference is captured by value because the action runs later, when the dialog opens,
    // long after sendTo has returned. The last expectation matters: if Enter left the dialog open
    // because an entry was refused, the failure shows here and not as a puzzling result of the
    // send.
    return [=](DialogSession& dialog) {
        EXPECT_TRUE(dialog.click(reference));
        EXPECT_TRUE(dialog.pressEnter());
        EXPECT_TRUE(dialog.ended());
    };
}

// Fixture for the tests that run on the default build. The setters are public because the failure
// table calls them through a Send&, which protected access from a derived test class would not
// allow. They change the waveform that lay() has put in current, so they have to run after it.
// Each pairs its lock with an unlock, since the tests count locked blocks afterwards.
class Send : public kit::SendBench {
public:
    // Markers are zero-based point indexes and both ends are included: 0 and 999 mean 1000 points.
    // The setter checks nothing, so tests can store markers in the wrong order or past the last
    // point.
    void setMarkers(LONG first, LONG second) {
        void* info = GlobalLock(infoOf(current));
        waveformInfo::firstMarker.set(info, first);
        waveformInfo::secondMarker.set(info, second);
        GlobalUnlock(infoOf(current));
    }
    // The span is what the vertical step sent as YMULT is derived from, so an oversized value
    // makes the call stop before the dialog opens.
    void setSpan(double span) {
        waveformInfo::verticalSpan.set(GlobalLock(infoOf(current)), span);
        GlobalUnlock(infoOf(current));
    }
};

// The ramp of 15000 points is chosen so that the data alone would fill one 15000-byte part
// exactly. The header "CURVE #515000" adds 13 characters, which makes 15013 bytes and forces a
// second, short part.
TEST_F(Send, APlainSendToRef2PutsTheWholeSequenceOnTheBusByteForByte) {
    const std::vector<LONG> samples = kit::rampOf(15000);
    lay({.upper = samples});
    // Baseline for the leak check at the end. It is taken after lay(), so the waveform's own
    // blocks are already counted and only what the send leaves behind can change the number.
    const size_t live = win16::memoryReport().live.size();
    const HCURSOR before = win16::currentCursor();
    user.expectDialog(600, sendTo(506));
    kit::ScriptScope script(user);
    ASSERT_EQ(send(), 1);

    EXPECT_EQ(afterTheDialog(), (std::vector<std::string>{
                                    "header off;:verbose off;",
                                    "allocate:waveform:REF2 15000",
                                    "allocate:waveform:REF2?",
                                    "data:target REF2;start 1;width 1;encdg ribi",
                                    "WFMPRE:REF2:XINCR 1.0000E-6;:WFMPRE:REF2:YMULT 4.0000E-3;:WFMPRE:REF2:YOFF 0;"
                                    ":WFMPRE:REF2:YZERO 0.0E+0;:WFMPRE:REF2:PT_FMT Y",
                                    kit::curveMessage(kit::levelsOf(samples)),
                                    "select:REF2 on",
                                }));
    // The block and its end byte are one transfer: two parts without END (15000 and
    // the 13 left of 15013 bytes), then the byte 8 with END, then the display.
    std::vector<std::string> writes;
    // Keeping only the WRITE entries drops the addressing commands from the trace, so the parts of
    // the curve block stand next to each other and can be checked by index.
    for (const auto& entry : gpib::traceEntries())
        if (entry.text.rfind("WRITE ", 0) == 0) writes.push_back(entry.text);
    auto curve = std::find_if(writes.begin(), writes.end(),
                              [](const std::string& w) { return w.rfind("WRITE \"CURVE #515000", 0) == 0; });
    ASSERT_LE(curve + 3, writes.end());
    EXPECT_NE(curve[0].find("(15000 bytes)"), std::string::npos) << curve[0];
    EXPECT_EQ(curve[0].find(" END"), std::string::npos) << curve[0];
    EXPECT_EQ(curve[1].find(" END"), std::string::npos) << curve[1];
    EXPECT_EQ(curve[2], "WRITE \"\\x08\" END");
    EXPECT_EQ(curve[3], "WRITE \"select:REF2 on\" END");

    // The hourglass from the memory check on, and the old cursor back afterwards.
    const HCURSOR wait = LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
    // The cursors were recorded along with the messages, under the same index. The last six
    // messages are the allocation, its size query, data:target, the preamble, the curve and the
    // display command. The first two still go out under the old cursor, the other four under the
    // hourglass.
    const size_t count = tap->messages.size();
    std::vector<bool> waiting;
    for (size_t i = count - 6; i < count; ++i) waiting.push_back(tap->cursors[i] == wait);
    EXPECT_EQ(waiting, (std::vector<bool>{false, false, true, true, true, true}));
    EXPECT_EQ(win16::currentCursor(), before);

    // The simulated references count from zero, so REF2 is index 1. Checking the scope's own state
    // as well as the text shows that the scope accepted the commands and stored what they say.
    const sim::Reference& ref2 = scope().settings().references[1];
    EXPECT_EQ(ref2.levels, kit::levelsOf(samples));
    EXPECT_DOUBLE_EQ(ref2.preamble.ymult, 0.004);
    EXPECT_DOUBLE_EQ(ref2.preamble.xincr, 1e-6);
    EXPECT_FALSE(ref2.preamble.envelope);
    EXPECT_TRUE(ref2.shown);
    EXPECT_TRUE(scope().errors().empty()) << scope().errors().front();
    EXPECT_FALSE(sim::bus(0).remote({1, sim::noSecondary}));
    EXPECT_EQ(win16::memoryReport().live.size(), live + 1);  // the new settings block
}

// Acquired from CH2, sent to REF3 with the scaling the acquisition reported, and
// acquired back: the same levels and the same scaling.
TEST_F(Send, AWaveformSentToAReferenceComesBackTheSame) {
    for (bool envelope : {false, true}) {
        SCOPED_TRACE(envelope ? "envelope" : "plain");
        scope().settings().mode = envelope ? sim::AcquireMode::envelope : sim::AcquireMode::sample;
        scope().settings().envelopes = 10;
        // The reference is emptied for each mode, so levels left by the plain pass cannot make the
        // envelope pass succeed.
        scope().settings().references[2] = sim::Reference{};
        win16::ScriptedUser first;
        // The dialogs are answered strictly as the calls below bring them up: acquire from CH2,
        // send to REF3, acquire from REF3. With nullopt the samples go into the current waveform;
        // with a name the acquisition makes a new one, whose handle is read from the result
        // further down.
        first.expectDialog(500, kit::chooseSource(502, std::nullopt));
        first.expectDialog(600, sendTo(507));
        first.expectDialog(500, kit::chooseSource(507, envelope ? "back envelope" : "back plain"));
        kit::ScriptScope script(first);

        DWORD acquired = acquire(firstWaveform());
        // Zero means failure and acquireCancelled a cancelled dialog, so both are ruled out before
        // the low word is used as the handle of the result block.
        ASSERT_NE(acquired, 0u);
        ASSERT_NE(acquired, acquireCancelled);
        const void* fields = GlobalLock(LOWORD(acquired));
        const double fullScale = acquisitionResult::fullScale.get(fields);
        const double zeroLevel = acquisitionResult::zeroLevelValue.get(fields);
        const double interval = acquisitionResult::sampleInterval.get(fields);
        GlobalUnlock(LOWORD(acquired));
        const std::vector<LONG> samples = samplesOf(current);
        // An envelope is stored as the whole upper trace followed by the whole lower trace, so its
        // number of points is half the number of samples.
        const LONG points = envelope ? LONG(samples.size() / 2) : LONG(samples.size());
        // Here the test plays the host: the acquisition hands its scaling back in the result
        // block, and the host has to carry it into the waveform's records. A factor of 1 with
        // limits from -128 to 127 makes the stored samples equal to the byte levels, so the
        // comparison below needs no tolerance for the samples.
        void* record = GlobalLock(current);
        waveformRecord::levelFactor.set(record, 1.0);
        waveformRecord::upperLimit.set(record, 127);
        waveformRecord::lowerLimit.set(record, -128);
        GlobalUnlock(current);
        void* info = GlobalLock(infoOf(current));
        waveformInfo::verticalSpan.set(info, fullScale);
        waveformInfo::verticalOffset.set(info, zeroLevel);
        waveformInfo::sampleInterval.set(info, interval);
        waveformInfo::firstMarker.set(info, 0);
        // The second marker is the index of the last point, not a count, so the range covers the
        // waveform exactly.
        waveformInfo::secondMarker.set(info, points - 1);
        GlobalUnlock(infoOf(current));

        ASSERT_EQ(send(), 1);
        const sim::Source ch2{sim::SourceKind::channel, 1};
        EXPECT_EQ(scope().settings().references[2].levels, sim::curveOf(scope().settings(), ch2));

        DWORD back = acquire(firstWaveform());
        ASSERT_NE(back, 0u);
        ASSERT_NE(back, acquireCancelled);
        fields = GlobalLock(LOWORD(back));
        EXPECT_DOUBLE_EQ(acquisitionResult::fullScale.get(fields), fullScale);
        EXPECT_DOUBLE_EQ(acquisitionResult::zeroLevelValue.get(fields), zeroLevel);
        EXPECT_DOUBLE_EQ(acquisitionResult::sampleInterval.get(fields), interval);
        // The handle is read while the result block is still locked; the samples are fetched from
        // the new waveform only after the unlock.
        HGLOBAL returned = acquisitionResult::newWaveform.get(fields);
        GlobalUnlock(LOWORD(back));
        ASSERT_NE(returned, 0);
        EXPECT_EQ(samplesOf(returned), samples);
        EXPECT_EQ(waveformRecord::envelope.get(GlobalLock(returned)), envelope ? 1 : 0);
        GlobalUnlock(returned);
        GlobalFree(LOWORD(acquired));
        GlobalFree(LOWORD(back));
    }
    EXPECT_TRUE(scope().errors().empty()) << scope().errors().front();
}

// The count is limited to 32767 points, the memory check is not.
TEST_F(Send, AFiftyThousandPointRangeSendsItsFirst32767PointsButNeedsRoomForAll) {
    const std::vector<LONG> samples = kit::rampOf(50000);
    lay({.upper = samples, .firstMarker = 0, .secondMarker = 49999});
    // The arguments are, in this order, the target, between markers or not, Start At, its units
    // and the fill. They go into the settings block from which the dialog takes its proposals, so
    // the script only has to press Enter. Units 1 means that Start At counts points.
    remember(505, 1, 0.0, 1, 0);
    struct Case {
        DWORD referenceSize;
        INT16 result;
    };
    // The two sizes sit on either side of the limit: with 49999 the memory is one point too small
    // for the marked range and the send stops, with 50000 it just fits. A check against the 32767
    // points really sent would let both through.
    for (const Case c : {Case{49999, 0}, Case{50000, 1}}) {
        SCOPED_TRACE(c.referenceSize);
        scope().settings().references[0] = sim::Reference{};
        scope().settings().references[0].size = c.referenceSize;
        // The messages recorded so far are dropped, because curves() would otherwise still find a
        // block from the case before.
        tap->messages.clear();
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(600, [](DialogSession& dialog) {
            EXPECT_TRUE(dialog.checked(602));
            EXPECT_FALSE(dialog.checked(618));  // the memory holds the 32767 points shown
            dialog.pressEnter();
        });
        if (c.result == 0) caseUser.expectMessageBox(1106, "Cannot allocate reference Memory.", okStop, IDOK);
        kit::ScriptScope script(caseUser);
        EXPECT_EQ(send(), c.result);
        if (c.result == 0) {
            EXPECT_TRUE(curves().empty());
            continue;
        }
        ASSERT_EQ(curves().size(), 1u);
        // The points beyond 32767 are cut off at the end of the range, so the block has to match
        // the start of the ramp.
        std::vector<LONG> first(samples.begin(), samples.begin() + 32767);
        EXPECT_EQ(curves()[0], kit::curveMessage(kit::levelsOf(first)));
    }
}

// A part that fails, whichever it is, is sent again with the whole block from its
// first part: the scope drops what it had and receives the block once, whole.
TEST_F(Send, AFailedPartRetriedDeliversOneWholeBlock) {
    const std::vector<LONG> samples = kit::rampOf(32767);
    lay({.upper = samples});
    remember(505, 0, 0.0, 1, 0);
    scope().settings().references[0].size = 50000;
    const std::string expected = kit::curveMessage(kit::levelsOf(samples));  // 15000, 15000, 2775, then 8
    struct Case {
        const char* name;
        int part;
    };
    const Case cases[] = {{"first part", 0}, {"middle part", 1}, {"last part", 2}, {"end byte", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tap->messages.clear();
        // The count of device clears starts at zero for each case, because the test expects
        // exactly one of them for one failed attempt.
        tap->clears = 0;
        gpib::clearTrace();
        // The memory is filled with zeros at its full size before each case. Without this the
        // levels delivered in the case before would still be there and would hide a block that
        // never arrived.
        scope().settings().references[0].levels.assign(50000, 0);
        // Parts are counted from zero within the message that starts with this prefix, so 3 hits
        // the single end byte after the three data parts.
        tap->refuse("CURVE ", c.part);
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(600, [](DialogSession& dialog) { dialog.pressEnter(); });
        caseUser.expectMessageBox(1101, "Error sending waveform to KVX91X.", retryCancel, IDRETRY);
        kit::ScriptScope script(caseUser);
        ASSERT_EQ(send(), 1);

        // The broken attempt must not show up as a message of its own. One entry, equal to the
        // whole block, proves that the retry did not go on from the part that failed, which would
        // have left a block with a hole or a doubled piece.
        EXPECT_EQ(curves(), std::vector<std::string>{expected});
        EXPECT_EQ(tap->clears, 1);
        const auto& levels = scope().settings().references[0].levels;
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), levels.begin()));
        // Both attempts start with the scope addressed; only the end byte has END.
        std::vector<std::string> trace;
        for (const auto& entry : gpib::traceEntries()) trace.push_back(entry.text);
        std::vector<size_t> starts;
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i].rfind("WRITE \"CURVE #532767", 0) == 0) starts.push_back(i);
        // The header is looked for in the raw trace, where the failed attempt does appear. Two
        // starts mean that the retry began with the header again, even when only the end byte had
        // been refused.
        ASSERT_EQ(starts.size(), 2u);
        for (size_t start : starts) EXPECT_NE(trace[start - 1].find("LAD1"), std::string::npos) << trace[start - 1];
        size_t ends = 0;
        // Counting begins at the second attempt and stops at the display command, which ends with
        // END itself. An END on a data part would tell the scope that the message is over too
        // early.
        for (size_t i = starts[1]; i < trace.size() && trace[i].find("select:") == std::string::npos; ++i)
            if (trace[i].find(" END") != std::string::npos) ++ends;
        EXPECT_EQ(ends, 1u);
        EXPECT_NE(std::find(trace.begin() + long(starts[1]), trace.end(), "WRITE \"\\x08\" END"), trace.end());
    }
}

// Each failure, answered with Cancel (or OK): the message, result 0, nothing leaked
// or left locked, the waveform untouched.
TEST_F(Send, EveryFailureLeavesNothingBehind) {
    // One row describes one failure. A fault set in arrange can already hit the messages sent
    // before the dialog; one set in inDialog hits only what follows OK. The dialog flag is false
    // where the call must fail before the dialog opens, and then no dialog is scripted.
    struct Case {
        const char* name;
        std::function<void(Send&)> arrange;         // before the call
        std::function<void(Send&)> inDialog;        // once the dialog is open, before OK
        WORD message;
        UINT style;
        bool dialog = true;
    };
    // Builds the arrange or inDialog step that makes the tap refuse one part of a message. The
    // prefix is kept as a pointer, which is fine for string literals as used here; a temporary
    // string would be gone when the step runs.
    auto refuse = [](const char* prefix, int part) { return [=](Send& s) { s.tap->refuse(prefix, part); }; };
    // Some rows differ only in when the fault is set. Failing the first allocation after OK hits
    // the settings block; if remember() has already made that block, the first allocation is the
    // buffer for the curve. With 1000 points the curve fits into one part, so part 1 is the end
    // byte.
    const Case cases[] = {
        {"header write before the dialog", refuse("header off", 0), nullptr, 1101, retryCancel, false},
        {"header write", nullptr, refuse("header off", 0), 1101, retryCancel},
        {"allocate command", [](Send& s) { s.scope().settings().references[0].size = 500; },
         refuse("allocate:waveform:REF1 ", 0), 1101, okStop},
        {"size query", nullptr, refuse("allocate:waveform:REF1?", 0), 1106, okStop},
        {"no size reply", nullptr, [](Send& s) { s.scope().faults().noReply.push_back("allocate:waveform:REF1?"); },
         1106, okStop},
        {"memory too small", nullptr,
         [](Send& s) { s.scope().settings().references[0].size = 500; }, 1106, okStop},
        {"settings block", nullptr, [](Send&) { win16::failNthAllocation(1); }, 300, okStop},
        {"block buffer", [](Send& s) { s.remember(505, 0, 0.0, 1, 0); }, [](Send&) { win16::failNthAllocation(1); },
         300, MB_OK | MB_TASKMODAL},
        {"data:target", refuse("data:target", 0), nullptr, 1101, retryCancel},
        {"preamble", refuse("WFMPRE:", 0), nullptr, 1101, retryCancel},
        {"curve part", refuse("CURVE ", 0), nullptr, 1101, retryCancel},
        {"end byte", refuse("CURVE ", 1), nullptr, 1101, retryCancel},
        {"display", refuse("select:REF1 on", 0), nullptr, 1101, retryCancel},
        {"markers the wrong way round",
         [](Send& s) {
             s.setMarkers(700, 600);
             s.remember(505, 1, 0.0, 1, 0);
         },
         nullptr, 1101, okStop},
        {"markers beyond the points",
         [](Send& s) {
             // The waveform has 1000 points, so its last index is 999 and the second marker lies
             // just one past the end.
             s.setMarkers(900, 1000);
             s.remember(505, 1, 0.0, 1, 0);
         },
         nullptr, 1101, okStop},
        {"a span beyond the largest step", [](Send& s) { s.setSpan(5000.0 * 254 / 25 * 1.01); }, nullptr, 312, okStop,
         false},
        // XINCR goes out without its sign: the -1 of a refusing clock check would be 1 s.
        {"a refused sample interval", [](Send& s) { s.lay({.upper = kit::rampOf(1000), .sampleInterval = -1.0}); },
         nullptr, 313, okStop, false},
        {"no sample interval", [](Send& s) { s.lay({.upper = kit::rampOf(1000), .sampleInterval = 0.0}); }, nullptr,
         313, okStop, false},
        {"a sample interval that is no number",
         [](Send& s) {
             // NaN compares false with everything, so a test for zero or less would let it
             // through. It needs its own row beside the zero and the negative interval.
             s.lay({.upper = kit::rampOf(1000), .sampleInterval = std::numeric_limits<double>::quiet_NaN()});
         },
         nullptr, 313, okStop, false},
    };
    // Holds a byte copy of the waveform record, taken after arrange and before the call, so
    // changes made on purpose by a row do not count as damage done by the send.
    std::vector<BYTE> before(waveformRecord::size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scope().faults() = sim::Faults{};
        scope().settings().references[0] = sim::Reference{};
        scope().settings().references[0].size = 1000;
        // A new instrument record has no settings block yet, so choices from the row before cannot
        // leak in. The arrange step has to come last, because lay() would overwrite the markers
        // and the span it sets.
        freeInstrumentRecord(instrument);
        instrument = createInstrumentRecord(0, 1, -1);
        lay({.upper = kit::rampOf(1000)});
        tap->messages.clear();
        // Rows without this step hold an empty std::function, and calling an empty one throws
        // std::bad_function_call.
        if (c.arrange) c.arrange(*this);
        std::memcpy(before.data(), GlobalLock(current), before.size());
        GlobalUnlock(current);
        const size_t live = win16::memoryReport().live.size();
        // Notes whether a settings block exists already, since a failing call may still have made
        // one, and that block is meant to stay.
        const bool remembered = settingsBlockHandle() != 0;
        win16::ScriptedUser caseUser;
        if (c.dialog) {
            caseUser.expectDialog(600, [&](DialogSession& dialog) {
                if (c.inDialog) c.inDialog(*this);
                dialog.pressEnter();
            });
        }
        // The message text is left open here and only its number and style are checked.
        // MB_TYPEMASK cuts the button bits out of the style, so a Retry/Cancel box is answered
        // with Cancel and the others with OK.
        caseUser.expectMessageBox(c.message, std::nullopt, c.style,
                                  (c.style & MB_TYPEMASK) == MB_RETRYCANCEL ? IDCANCEL : IDOK);
        {
            kit::ScriptScope script(caseUser);
            EXPECT_EQ(send(), 0);
        }
        // An allocation fault that was not used up must not hit the blocks of the next row.
        win16::clearMemoryFaults();
        // One extra block is allowed only if this call made the settings block. A row that had it
        // before, like the one for the block buffer, must end with exactly the old count.
        EXPECT_EQ(win16::memoryReport().live.size(), live + (settingsBlockHandle() && !remembered ? 1 : 0));
        EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
        EXPECT_EQ(std::memcmp(before.data(), GlobalLock(current), before.size()), 0);
        GlobalUnlock(current);
        EXPECT_FALSE(sim::bus(0).remote({1, sim::noSecondary}));
    }
}

// Markers that could not be sent between matter only to a send between markers.
TEST_F(Send, AWholeWaveformSendIgnoresMarkersThatCouldNotBeSent) {
    const std::vector<LONG> samples = kit::rampOf(1000);
    struct Case {
        const char* name;
        LONG first, second;
    };
    // The samples run from 0 to 999. The rows break the range in three ways: first after second,
    // second past the end, and first below zero.
    const Case cases[] = {{"the wrong way round", 700, 600}, {"beyond the points", 900, 5000}, {"before", -5, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay({.upper = samples, .firstMarker = c.first, .secondMarker = c.second});
        tap->messages.clear();
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(600, [](DialogSession& dialog) {
            // Chooses the whole waveform. The block must then hold all 1000 points whatever the
            // markers say.
            EXPECT_TRUE(dialog.click(601));
            dialog.pressEnter();
        });
        kit::ScriptScope script(caseUser);
        ASSERT_EQ(send(), 1);
        EXPECT_EQ(curves(), std::vector<std::string>{kit::curveMessage(kit::levelsOf(samples))});
    }
}

// Start At plus the points beyond the largest record length: the reference reports
// room for it, but no filled block could be that long.
TEST_F(Send, AFilledBlockLongerThanAnyRecordLengthIsRefused) {
    scope().settings().references[0].size = 100000;
    lay({.upper = kit::rampOf(10000), .lower = kit::rampOf(10000, 9), .firstMarker = 0, .secondMarker = 9999});
    // Fill is switched on and Start At counts points, so the 65002 typed below is taken as a point
    // number.
    remember(505, 1, 0.0, 1, 1);
    const size_t live = win16::memoryReport().live.size();
    user.expectDialog(600, [](DialogSession& dialog) {
        dialog.type(604, "65002");  // 65002 + 10000 points: beyond the largest length, 75000
        dialog.pressEnter();
        // The dialog itself accepts the entry, so the refusal has to come from the send after it.
        EXPECT_TRUE(dialog.ended());
    });
    user.expectMessageBox(1101, "Error sending waveform to KVX91X.", okStop, IDOK);
    kit::ScriptScope script(user);
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(tap->messages.back(), "allocate:waveform:REF1?");  // nothing after the dialog
    // remember() made the settings block before the count was taken, so here the number must stay
    // exactly the same.
    EXPECT_EQ(win16::memoryReport().live.size(), live);
    EXPECT_EQ(win16::memoryReport().lockedCount(), 0u);
}

// Two ways to end early share one baseline. Cancelling the send dialog must not create a settings
// block, and a silent scope brings up dialog 400 instead, where Cancel ends the call as well. The
// result is 0 both times.
TEST_F(Send, CancelledOrWithoutAScopeNothingIsSentAndNothingKept) {
    lay({.upper = kit::rampOf(1000)});
    const size_t live = win16::memoryReport().live.size();
    user.expectDialog(600, [](DialogSession& dialog) { EXPECT_TRUE(dialog.click(IDCANCEL)); });
    {
        kit::ScriptScope script(user);
        EXPECT_EQ(send(), 0);
    }
    EXPECT_EQ(tap->messages.back(), "allocate:waveform:REF1?");  // the dialog's size query

    scope().faults().silent = true;
    win16::ScriptedUser noScope;
    noScope.expectDialog(400, [](DialogSession& dialog) { EXPECT_TRUE(dialog.click(IDCANCEL)); });
    {
        kit::ScriptScope script(noScope);
        EXPECT_EQ(send(), 0);
    }
    EXPECT_EQ(win16::memoryReport().live.size(), live);
    EXPECT_EQ(settingsBlockHandle(), 0);
}

// The settings block keeps the choices with the instrument record: a build loaded
// afresh opens the dialog as the last send left it.
TEST_F(Send, ASecondSendStartsTheDialogWithTheFirstOnesChoices) {
    kit::HostWaveform wave{.upper = kit::rampOf(1000), .lower = kit::rampOf(1000, 7), .sampleInterval = 1e-3};
    wave.firstMarker = 100;
    wave.secondMarker = 299;
    lay(wave);
    // The typed 0.006 is a time. At 1e-3 per sample it is point 6, and the settings block below
    // holds 6.0, the position in points.
    user.expectDialog(600, [](DialogSession& dialog) {
        dialog.click(507);
        dialog.click(602);
        dialog.click(603);
        dialog.click(605);
        dialog.type(604, "0.006");
        dialog.pressEnter();
        EXPECT_TRUE(dialog.ended());
    });
    {
        kit::ScriptScope script(user);
        ASSERT_EQ(send(), 1);
    }
    const void* block = GlobalLock(settingsBlockHandle());
    EXPECT_EQ(settingsBlock::sendTarget.get(block), 507);
    EXPECT_EQ(settingsBlock::betweenMarkers.get(block), 1);
    EXPECT_DOUBLE_EQ(settingsBlock::startAt.get(block), 6.0);
    EXPECT_EQ(settingsBlock::startAtUnits.get(block), 0);
    EXPECT_EQ(settingsBlock::dontCareFill.get(block), 1);
    GlobalUnlock(settingsBlockHandle());

    // Unloading the build throws away its static data. What the dialog shows afterwards can only
    // come from the settings block that hangs on the instrument record, which stays alive.
    FreeLibrary(build);
    build = LoadLibrary("kvx910.so");
    win16::ScriptedUser second;
    second.expectDialog(600, [](DialogSession& dialog) {
        EXPECT_TRUE(dialog.checked(507));
        EXPECT_TRUE(dialog.checked(602));
        EXPECT_TRUE(dialog.checked(603));
        EXPECT_TRUE(dialog.checked(605));
        EXPECT_EQ(dialog.text(604), "0.006");
        dialog.pressEscape();
    });
    kit::ScriptScope script(second);
    EXPECT_EQ(send(), 0);
}

// A remembered Start At beyond the room the marker count leaves comes back as that
// room, even for a whole-waveform send.
TEST_F(Send, ARememberedStartAtIsLimitedByTheMarkerCount) {
    // The marker count is 29999 - 0 + 1 = 30000, although the waveform has only 500 points and the
    // whole of it is chosen. This keeps the limit drawn from the markers apart from one drawn from
    // the data.
    lay({.upper = kit::rampOf(500), .firstMarker = 0, .secondMarker = 29999});
    remember(505, 0, 50000.0, 1, 0);
    user.expectDialog(600, [](DialogSession& dialog) {
        EXPECT_EQ(dialog.text(604), "45000");  // 75000 - 30000
        dialog.pressEscape();
    });
    kit::ScriptScope script(user);
    EXPECT_EQ(send(), 0);
}

// An envelope block with fill starts at the reference's first point (DATA:START 1);
// a plain block sent after it starts at its own Start At again.
TEST_F(Send, FillStartsAtTheFirstPointAndAPlainSendAfterItStartsAtItsStartAt) {
    kit::HostWaveform envelope{.upper = kit::rampOf(1000), .lower = kit::rampOf(1000, -3)};
    envelope.firstMarker = 0;
    envelope.secondMarker = 999;
    struct Case {
        const char* name;
        bool envelope;
        BYTE dontCareFill;
        const char* target;
        size_t blockLength;
    };
    // The rows depend on their order: the plain send follows the filled one to show that the start
    // at point 1 does not stick. Its fill flag is still set but has no effect, as its block is
    // just the 1000 points. The filled envelope is longer than its data, 2500 bytes.
    const Case cases[] = {
        {"envelope with fill", true, 1, "data:target REF1;start 1;width 1;encdg ribi", 2500},
        {"plain after it", false, 1, "data:target REF1;start 4;width 1;encdg ribi", 1000},
        // Start At 3 moves to the first point of its pair, 2 (DATA:START 3).
        {"envelope without fill", true, 0, "data:target REF1;start 3;width 1;encdg ribi", 1000},
    };
    scope().settings().references[0].size = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::HostWaveform wave = envelope;
        if (!c.envelope) wave.lower.clear();
        lay(wave);
        remember(505, 1, 3.0, 1, c.dontCareFill);
        tap->messages.clear();
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(600, [](DialogSession& dialog) { dialog.pressEnter(); });
        kit::ScriptScope script(caseUser);
        ASSERT_EQ(send(), 1);
        auto sent = afterTheDialog();
        EXPECT_NE(std::find(sent.begin(), sent.end(), c.target), sent.end());
        ASSERT_EQ(curves().size(), 1u);
        const std::string length = std::to_string(c.blockLength);
        // "CURVE #" has 7 characters and one digit gives the number of length digits, hence the 8.
        // For 2500 the header is "CURVE #42500" with 12 characters, and with the data and the end
        // byte the message has 12 + 2500 + 1 = 2513 bytes.
        EXPECT_EQ(curves()[0].substr(0, 8 + length.size()), "CURVE #" + std::to_string(length.size()) + length);
        EXPECT_EQ(curves()[0].size(), 8 + length.size() + c.blockLength + 1);
        // The block is freed and its handle in the instrument record set to zero, so the next case
        // starts without one. Doing only the first would leave the record pointing at freed
        // memory.
        GlobalFree(settingsBlockHandle());
        instrumentRecord::settingsHandle.set(GlobalLock(instrument), 0);
        GlobalUnlock(instrument);
    }
}

// Start At k is point k of the reference (DATA:START k + 1): a plain waveform comes
// back with its first point at k. Envelope pairs sit on even points, so an envelope
// at an odd k lands one point earlier, on its pair's boundary, with and without fill;
// no pair is ever split.
TEST_F(Send, AWaveformSentAtStartAtComesBackThere) {
    struct Case {
        bool envelope;
        bool fill;
        double startAt;
        LONG landsAt;
    };
    const Case cases[] = {
        {false, false, 0, 0}, {false, false, 1, 1}, {false, false, 6, 6}, {false, false, 7, 7},
        {true, false, 6, 6},  {true, false, 7, 6},  {true, true, 6, 6},   {true, true, 7, 6},
    };
    // An even number, so that an envelope consists of whole pairs.
    const LONG points = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.envelope ? "envelope" : "plain") + (c.fill ? " with fill" : "") + " at " +
                     std::to_string(int(c.startAt)));
        scope().settings().references[0] = sim::Reference{};
        scope().settings().references[0].size = 1000;
        scope().clearErrors();
        // Adjacent points alike, as a pair holds them.
        std::vector<LONG> upper(points), lower(points);
        // The integer division gives both points of a pair the same level: upper runs 10, 10, 11,
        // 11 and lower -10, -10, -11, -11. An envelope pair has one maximum and one minimum for
        // its two points, so different neighbours could not come back unchanged.
        for (LONG i = 0; i < points; ++i) {
            upper[i] = 10 + i / 2;
            lower[i] = -10 - i / 2;
        }
        lay({.upper = upper, .lower = c.envelope ? lower : std::vector<LONG>{}});
        remember(505, c.fill ? 1 : 0, c.startAt, 1, c.fill ? 1 : 0);
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(600, [](DialogSession& dialog) { dialog.pressEnter(); });
        caseUser.expectDialog(500, kit::chooseSource(505, std::nullopt));
        kit::ScriptScope script(caseUser);
        ASSERT_EQ(send(), 1);
        EXPECT_TRUE(scope().errors().empty()) << scope().errors().front();
        DWORD back = acquire(firstWaveform());
        ASSERT_NE(back, 0u);
        ASSERT_NE(back, acquireCancelled);
        GlobalFree(LOWORD(back));
        const std::vector<LONG> samples = samplesOf(current);
        const LONG half = c.envelope ? LONG(samples.size() / 2) : LONG(samples.size());
        // Stops the test before the iterators below could run past the end of a trace that came
        // back too short.
        ASSERT_GE(half, c.landsAt + points);
        EXPECT_EQ(std::vector<LONG>(samples.begin() + c.landsAt, samples.begin() + c.landsAt + points), upper);
        if (c.envelope) {
            // The lower trace begins after the whole upper one, so the landing point is counted
            // from the middle of the samples.
            const auto lowerTrace = samples.begin() + half + c.landsAt;
            EXPECT_EQ(std::vector<LONG>(lowerTrace, lowerTrace + points), lower);
        }
        GlobalFree(settingsBlockHandle());
        instrumentRecord::settingsHandle.set(GlobalLock(instrument), 0);
        GlobalUnlock(instrument);
    }
}

// Whichever path makes the settings block, the other keeps using it and leaves the
// other's fields alone.
TEST_F(Send, TheSettingsBlockIsSharedWithTheAcquirePath) {
    user.expectDialog(500, kit::chooseSource(502, std::nullopt));
    user.expectDialog(600, sendTo(508));
    kit::ScriptScope script(user);
    DWORD acquired = acquire(firstWaveform());
    ASSERT_NE(acquired, 0u);
    GlobalFree(LOWORD(acquired));
    // The acquisition has made the settings block by now; the send must find this handle and not
    // allocate a second block.
    HGLOBAL made = settingsBlockHandle();
    ASSERT_NE(made, 0);
    lay({.upper = kit::rampOf(500)});
    ASSERT_EQ(send(), 1);
    EXPECT_EQ(settingsBlockHandle(), made);
    const void* block = GlobalLock(made);
    // The acquire fields are read after the send, which shows that it wrote only its own.
    EXPECT_EQ(settingsBlock::acquireSource.get(block), 502);
    EXPECT_EQ(settingsBlock::createNew.get(block), 0);
    EXPECT_EQ(settingsBlock::sendTarget.get(block), 508);
    GlobalUnlock(made);
}

// The data has more points than the build's largest record: message 1103 before
// anything crosses the bus, whether the range or the whole waveform was to be sent.
struct TooLarge {
    const char* model;
    WORD firstReference;
    // The number of points from marker to marker, more than the waveform's 1000 samples. 1001 is
    // just one over the limit of 1000 in its message.
    LONG markerPoints;
    const char* message;
};

class SendTooLarge : public kit::SendBench, public ::testing::WithParamInterface<TooLarge> {
protected:
    // The bench needs the model when it is built, and googletest sets the parameter before it
    // constructs the fixture.
    SendTooLarge() : SendBench(GetParam().model) {}
};

TEST_P(SendTooLarge, StopsWithMessage1103BeforeConnecting) {
    lay({.upper = kit::rampOf(1000), .firstMarker = 0, .secondMarker = GetParam().markerPoints - 1});
    remember(GetParam().firstReference, 0, 0.0, 1, 0);
    const size_t live = win16::memoryReport().live.size();
    user.expectMessageBox(1103, GetParam().message, MB_OK | MB_TASKMODAL, IDOK);
    kit::ScriptScope script(user);
    EXPECT_EQ(send(), 0);
    // An empty trace is stricter than an empty list of messages: not even an addressing command
    // went out.
    EXPECT_TRUE(gpib::traceEntries().empty());
    EXPECT_EQ(win16::memoryReport().live.size(), live);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, SendTooLarge,
    ::testing::Values(
        TooLarge{"kvx270", 505, 30000, "Data has more than 15000 points.  Too large for KVX27X record length."},
        TooLarge{"kvx950", 503, 1001, "Data has more than 1000 points.  Too large for KVX95X record length."}),
    [](const auto& info) { return std::string(info.param.model); });

// Every build sends to its default reference: allocated first where the family
// allocates references, straight into the fixed memory of the kvx950.
class SendOnEveryBuild : public kit::SendBench, public ::testing::WithParamInterface<std::string> {
protected:
    SendOnEveryBuild() : SendBench(GetParam()) {}
};

TEST_P(SendOnEveryBuild, AWaveformLandsInTheDefaultReference) {
    const std::vector<LONG> samples = kit::rampOf(500);
    lay({.upper = samples});
    const bool allocates = GetParam() != "kvx950";
    user.expectDialog(600, [&](DialogSession& dialog) {
        EXPECT_EQ(dialog.exists(618), allocates);
        // The existence test comes first, so on the build that does not allocate the control is
        // not asked for its state.
        EXPECT_EQ(dialog.exists(619) && dialog.checked(619), allocates);
        dialog.pressEnter();
    });
    kit::ScriptScope script(user);
    ASSERT_EQ(send(), 1);
    const std::vector<std::string> sent = afterTheDialog();
    const bool allocated = std::find(sent.begin(), sent.end(), "allocate:waveform:REF1 500") != sent.end();
    EXPECT_EQ(allocated, allocates);
    const auto& levels = scope().settings().references[0].levels;
    // The reference may be larger than the waveform, as with fixed memory, so only its start is
    // compared. The size has to be checked first because std::equal trusts the second range to be
    // long enough.
    ASSERT_GE(levels.size(), samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), levels.begin()));
    EXPECT_EQ(sent.back(), "select:REF1 on");
    EXPECT_TRUE(scope().errors().empty()) << scope().errors().front();
}

// Every command of a send addresses the scope to listen, which puts it in remote:
// every build ends the call with the scope in local, after the display command of a
// send, and after a cancelled dialog or a failure cancelled.
TEST_P(SendOnEveryBuild, TheScopeEndsInLocal) {
    struct Case {
        const char* name;
        const char* refused;  // the message whose first write fails, or nullptr
        bool cancelDialog;
        INT16 result;
    };
    // The rows cover the ways out of the call after the dialog has opened. The two refused
    // messages are answered with Cancel, so the return to local has to happen on the failure path
    // too.
    const Case cases[] = {
        {"a send", nullptr, false, 1},
        {"the dialog cancelled", nullptr, true, 0},
        {"a curve part refused", "CURVE ", false, 0},
        {"the display command refused", "select:", false, 0},
    };
    lay({.upper = kit::rampOf(500)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) tap->refuse(c.refused, 0);
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(600, [&](DialogSession& dialog) {
            if (c.cancelDialog) dialog.pressEscape();
            else dialog.pressEnter();
        });
        if (c.refused) caseUser.expectMessageBox(1101, std::nullopt, retryCancel, IDCANCEL);
        kit::ScriptScope script(caseUser);
        // Clearing the trace right before the call ties its last entry to this case.
        gpib::clearTrace();
        EXPECT_EQ(send(), c.result);
        EXPECT_FALSE(sim::bus(0).remote({1, sim::noSecondary}));
        const std::vector<std::string> trace = kit::traceTexts();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), "CMD 1 GTL");
        if (c.result == 1) {
            // The search for the return to local starts at the display command, so one sent
            // earlier, for instance before the dialog, would not satisfy it.
            auto display = std::find(trace.begin(), trace.end(), "WRITE \"select:REF1 on\" END");
            ASSERT_NE(display, trace.end());
            EXPECT_NE(std::find(display, trace.end(), "CMD 1 GTL"), trace.end());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, SendOnEveryBuild, ::testing::ValuesIn(kit::allModels),
                         [](const auto& info) { return info.param; });

}  // namespace
