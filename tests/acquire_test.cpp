// DOTHEACQUIRE as the host calls it, against the simulated scope: the command
// sequence, the samples and scaling, the envelope decision, the transfer in chunks
// and every way it can fail.
#include <cstring>
#include <functional>

#include "kit/acquire_kit.h"
#include "kit/bus_kit.h"
#include "sim/signals.h"

namespace {

// Runs the acquire call against a simulated scope and checks three things: the messages on the
// bus, what the host's waveform then holds, and what stays allocated or locked. A test scripts the
// user's answers in a ScriptedUser, installs it with a ScriptScope, calls acquire and compares the
// samples with sim::curveOf for the same settings. Faults meant for the steps after the dialog are
// set inside the dialog callback, so that the probes before it do not meet them. The low word of a
// successful result is a handle that the test frees.
std::string messageText(const std::string& write) {
    // A traced message reads WRITE "curve?" END: dropping the prefix and everything from the last
    // quote on leaves curve?. Searching from the end keeps quotes inside the message.
    std::string text = write.substr(std::strlen("WRITE \""));
    return text.substr(0, text.rfind('"'));
}

// The messages from the preamble step on (the probes of the dialog come before it).
std::vector<std::string> afterTheDialog(const std::vector<std::string>& writes) {
    std::vector<std::string> texts;
    for (const auto& write : writes) texts.push_back(messageText(write));
    // The search runs from the end because a clean call sends this same text twice, first before
    // the preamble step. base() of a reverse iterator points one past the element found, so the 1
    // taken off below puts that message first in the result. The message must be in the list, or
    // there is no element to step back to.
    auto last = std::find(texts.rbegin(), texts.rend(), "header off;:verbose off;");
    return {last.base() - 1, texts.end()};
}

// A reference marked as written, with one level byte per point. With `envelope` the bytes are read
// as lower and upper pairs, so 1000 points are 500 pairs.
sim::Reference heldReference(DWORD points, bool envelope) {
    sim::Reference reference;
    reference.size = points;
    reference.written = true;
    reference.preamble.envelope = envelope;
    reference.preamble.ymult = 0.004;
    reference.preamble.xincr = 2e-6;
    // A ramp that stays within int8_t: point 0 is -100, point 199 is 99 and point 200 is -100
    // again. Neighbours differ, so a swapped pair or a shift by one shows in the samples.
    for (DWORD i = 0; i < points; ++i) reference.levels.push_back(int8_t(int(i % 200) - 100));
    return reference;
}

class Acquire : public kit::ScopeBench {};

TEST_F(Acquire, PlainChannelOneFollowsTheCommandSequenceAndKeepsTheLevels) {
    // 501 is the control of CH1. A name asks for a new waveform; std::nullopt, as in later tests,
    // puts the samples in the current one.
    user.expectDialog(500, kit::chooseSource(501, "CH1"));
    kit::ScriptScope script(user);
    DWORD result = acquire(firstWaveform());
    ASSERT_NE(result, 0u);
    ASSERT_NE(result, acquireCancelled);
    // The result record's handle fills just the low word. A cancelled call sets all the bits, so
    // the high word tells the two apart.
    EXPECT_EQ(HIWORD(result), 0);

    // Comparing the whole list fixes the order and also shows that no message follows "curve?".
    EXPECT_EQ(afterTheDialog(messages()), (std::vector<std::string>{
                                              "header off;:verbose off;",
                                              "data:encdg ribi;start 1;stop 500000;width 1",
                                              "data:source CH1",
                                              "wfmpre:CH1:ymult?",
                                              "wfmpre:CH1:xincr?",
                                              "wfmpre:CH1:pt_fmt?",
                                              "wfmpre:CH1:yoff?",
                                              "acq:mode?;numenv?",
                                              "wfmpre:CH1:nr_pt?",
                                              "wfmpre:CH1:yzero?",
                                              "curve?",
                                          }));
    // The loop stops at "curve?", so a go to local sent after the curve cannot satisfy this check.
    bool localBeforeCurve = false;
    for (const auto& entry : gpib::traceEntries()) {
        if (entry.text == "CMD 1 GTL") localBeforeCurve = true;
        if (entry.text == "WRITE \"curve?\" END") break;
    }
    EXPECT_TRUE(localBeforeCurve);

    HGLOBAL handle = LOWORD(result);
    const void* fields = GlobalLock(handle);
    HGLOBAL created = acquisitionResult::newWaveform.get(fields);
    sim::Preamble preamble = sim::preambleOf(scope().settings(), {sim::SourceKind::channel, 0});
    EXPECT_DOUBLE_EQ(acquisitionResult::sampleInterval.get(fields), preamble.xincr);
    // Full scale is 254 levels: with a YMULT of 0.004 it is 1.016. The zero level value is what
    // level 0 stands for, (0 - YOFF) * YMULT + YZERO: with YOFF 10, YMULT 0.004 and YZERO 0 it is
    // -0.04.
    EXPECT_DOUBLE_EQ(acquisitionResult::fullScale.get(fields), 254 * preamble.ymult);
    EXPECT_DOUBLE_EQ(acquisitionResult::zeroLevelValue.get(fields), preamble.yzero - preamble.yoff * preamble.ymult);
    GlobalUnlock(handle);
    ASSERT_NE(created, 0);
    EXPECT_EQ(waveformName(created), "CH1");

    // The expected levels come from the same settings the scope answered with. They must arrive
    // unscaled, each signed byte widened to a LONG; the volts are in the result record's scaling
    // fields.
    std::vector<int8_t> levels = sim::curveOf(scope().settings(), {sim::SourceKind::channel, 0});
    EXPECT_EQ(samplesOf(created), std::vector<LONG>(levels.begin(), levels.end()));
    const void* record = GlobalLock(created);
    EXPECT_EQ(waveformRecord::envelope.get(record), 0);
    EXPECT_EQ(waveformRecord::sampleBits.get(record), 8);
    // The block has room for five LONGs more than there are levels: 1000 levels take (1000 + 5) *
    // 4 = 4020 bytes.
    EXPECT_EQ(GlobalSize(waveformRecord::sampleHandle.get(record)), (levels.size() + 5) * 4);
    GlobalUnlock(created);
    GlobalFree(handle);
}

// A channel in envelope mode over one acquisition is kept plain, with the mode reply
// as the scope sends it: terminated, the two answers joined by ';' (or ',').
TEST_F(Acquire, AChannelInEnvelopeModeOneStaysPlain) {
    struct Case {
        const char* name;
        DWORD envelopes;
        const char* modeReply;  // nullptr: the scope's own
        bool envelope;
    };
    const Case cases[] = {
        {"ENV;1 as the scope sends it", 1, nullptr, false},
        {"ENV,1 with its line feed", 1, "ENV,1\n", false},
        {"ENVELOPE;1 from a verbose scope", 1, "ENVELOPE;1\n", false},
        {"ten envelopes", 10, nullptr, true},
    };
    for (const Case& c : cases) {
        // The cases share one scope, so the previous override has to go: left in place,
        // "ENVELOPE;1" would also answer the case of ten envelopes.
        scope().faults() = sim::Faults{};
        scope().settings().mode = sim::AcquireMode::envelope;
        scope().settings().envelopes = c.envelopes;
        if (c.modeReply) scope().faults().replyOverrides.push_back({"acq:mode?", c.modeReply});
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(500, kit::chooseSource(501, std::nullopt));
        kit::ScriptScope script(caseUser);
        DWORD result = acquire(firstWaveform());
        ASSERT_NE(result, 0u) << c.name;
        const void* record = GlobalLock(current);
        EXPECT_EQ(waveformRecord::envelope.get(record), c.envelope ? 1 : 0) << c.name;
        GlobalUnlock(current);
        std::vector<int8_t> levels = sim::curveOf(scope().settings(), {});
        // A plain curve keeps one sample per level. An envelope gives two traces as long as the
        // curve, hence twice the samples.
        if (!c.envelope) EXPECT_EQ(samplesOf(current), std::vector<LONG>(levels.begin(), levels.end())) << c.name;
        else EXPECT_EQ(samplesOf(current).size(), 2 * levels.size()) << c.name;
        GlobalFree(LOWORD(result));
    }
}

TEST_F(Acquire, AnEnvelopeReferenceGivesTwiceItsPointsInTwoTraces) {
    // Index 1 is REF2, which control 506 chooses.
    scope().settings().references[1] = heldReference(1000, true);
    user.expectDialog(500, kit::chooseSource(506, std::nullopt));
    kit::ScriptScope script(user);
    DWORD result = acquire(firstWaveform());
    ASSERT_NE(result, 0u);
    const void* record = GlobalLock(current);
    EXPECT_EQ(waveformRecord::envelope.get(record), 1);
    // The 1000 bytes are 500 pairs. Each value is written twice, which makes 1000 samples a trace
    // and 2000 in all, with the upper trace first and the lower one from index 1000. The block is
    // then (2000 + 5) * 4 = 8020 bytes.
    EXPECT_EQ(waveformRecord::sampleCount.get(record), 2000);
    EXPECT_EQ(GlobalSize(waveformRecord::sampleHandle.get(record)), (2000u + 5) * 4);
    GlobalUnlock(current);
    std::vector<LONG> samples = samplesOf(current);
    // pair 0 is (lower -100, upper -99): both traces hold each value twice
    EXPECT_EQ(samples[0], -99);
    EXPECT_EQ(samples[1], -99);
    EXPECT_EQ(samples[1000], -100);
    EXPECT_EQ(samples[1001], -100);
    GlobalFree(LOWORD(result));
}

TEST_F(Acquire, ALongCurveArrivesInReadsOfAtMostFifteenThousandBytes) {
    scope().settings().recordLength = 50000;
    user.expectDialog(500, kit::chooseSource(501, std::nullopt));
    kit::ScriptScope script(user);
    DWORD result = acquire(firstWaveform());
    ASSERT_NE(result, 0u);
    // 50000 levels are three full reads of 15000 and one of the 5000 left over. The samples are
    // compared as well, since the right sizes alone would not show a chunk stored at the wrong
    // place.
    EXPECT_EQ(readSizes(), (std::vector<size_t>{15000, 15000, 15000, 5000}));
    std::vector<int8_t> levels = sim::curveOf(scope().settings(), {});
    EXPECT_EQ(samplesOf(current), std::vector<LONG>(levels.begin(), levels.end()));
    GlobalFree(LOWORD(result));
}

TEST_F(Acquire, BytesBeforeTheBlockAndShortReadsLoseNothing) {
    // The block does not start at the first byte of the reply, and reads bring fewer bytes than
    // asked for. The driver has to find the start and go on from the count it really got, or the
    // samples shift or end early.
    scope().faults().curvePrefix = "CURVE ";
    scope().faults().shortReadAfter = 700;
    scope().faults().shortReadEnds = true;
    user.expectDialog(500, kit::chooseSource(501, std::nullopt));
    kit::ScriptScope script(user);
    DWORD result = acquire(firstWaveform());
    ASSERT_NE(result, 0u);
    std::vector<int8_t> levels = sim::curveOf(scope().settings(), {});
    EXPECT_EQ(samplesOf(current), std::vector<LONG>(levels.begin(), levels.end()));
    GlobalFree(LOWORD(result));
}

TEST_F(Acquire, CreateNewHandsTheHostTheNameAndReplaceFreesTheOldBlock) {
    // Gives the current waveform a known sample block, so that its release by the replacement can
    // be seen in the list of live blocks.
    HGLOBAL old = GlobalAlloc(GHND, 64);
    waveformRecord::sampleHandle.set(GlobalLock(current), old);
    GlobalUnlock(current);
    user.expectDialog(500, kit::chooseSource(501, std::nullopt));
    {
        // The inner block ends this script before the second user's script is installed.
        kit::ScriptScope script(user);
        DWORD result = acquire(firstWaveform());
        ASSERT_NE(result, 0u);
        // A replacement reports no new waveform: the field is 0 and the host was not asked to
        // create one. The second call, with a name, must report the very handle the host created.
        EXPECT_EQ(acquisitionResult::newWaveform.get(GlobalLock(LOWORD(result))), 0);
        GlobalUnlock(LOWORD(result));
        GlobalFree(LOWORD(result));
    }
    for (const auto& block : win16::memoryReport().live) EXPECT_NE(block.handle, old);
    EXPECT_TRUE(createdWaveforms().empty());

    win16::ScriptedUser second;
    second.expectDialog(500, kit::chooseSource(502, "scope ch2"));
    kit::ScriptScope script(second);
    DWORD result = acquire(firstWaveform());
    ASSERT_NE(result, 0u);
    ASSERT_EQ(createdWaveforms().size(), 1u);
    HGLOBAL created = createdWaveforms()[0];
    EXPECT_EQ(acquisitionResult::newWaveform.get(GlobalLock(LOWORD(result))), created);
    GlobalUnlock(LOWORD(result));
    EXPECT_EQ(waveformName(created), "scope ch2");
    OFSTRUCT file;
    // Copied out while the record is locked, so that the path can be read after the unlock. The
    // check looks for the name behind a slash and leaves the folder and whatever follows the name
    // open.
    std::memcpy(&file, waveformRecord::fileStruct.at(GlobalLock(created)), sizeof file);
    GlobalUnlock(created);
    EXPECT_NE(std::string(file.szPathName).find("/scope ch2"), std::string::npos);
    GlobalFree(LOWORD(result));
}

TEST_F(Acquire, ARememberedMathSourceComesBackAsTheLastReference) {
    scope().settings().references[3] = heldReference(500, false);
    HGLOBAL settings = GlobalAlloc(GHND, settingsBlock::size);
    // Puts 510, the math source, in the instrument's settings block before the call, as if an
    // earlier acquisition had left it there. The dialog has to open with 508, the last reference,
    // checked instead.
    settingsBlock::acquireSource.set(GlobalLock(settings), 510);
    GlobalUnlock(settings);
    instrumentRecord::settingsHandle.set(GlobalLock(instrument), settings);
    GlobalUnlock(instrument);
    bool preselected = false;
    user.expectDialog(500, [&](win16::DialogSession& dialog) {
        // The controls can be asked only while the dialog is open, so the answer is kept here and
        // checked after the call.
        preselected = dialog.checked(508) && !dialog.checked(510);
        dialog.pressEscape();
    });
    kit::ScriptScope script(user);
    EXPECT_EQ(acquire(firstWaveform()), acquireCancelled);
    EXPECT_TRUE(preselected);
}

TEST_F(Acquire, CancellingTheDialogReturnsAllBitsSetAndHoldsNothing) {
    // No message box is scripted: a cancelled dialog is not a failure, and its result differs from
    // the 0 of a failed call.
    user.expectDialog(500, [](win16::DialogSession& dialog) { dialog.click(IDCANCEL); });
    kit::ScriptScope script(user);
    EXPECT_EQ(acquire(firstWaveform()), acquireCancelled);
    EXPECT_EQ(win16::memoryReport().live.size(), liveBefore);
}

// A step that fails once: Retry runs it again from its first command and the
// acquisition ends well.
TEST_F(Acquire, RetryRunsAFailedStepAgainFromItsFirstCommand) {
    struct Case {
        const char* step;
        int refusedMessage;  // counted from the first message after the dialog
        const char* firstCommand;
        long timesSent;      // in the whole call, once more than without the failure
    };
    // Message 1 after the dialog is the header line, message 2 the data:encdg line and message 11
    // "curve?". Refusing message 2 makes the retry send the header line again: twice in a clean
    // call, so 3. Refusing message 11 repeats "curve?" alone: once in a clean call, so 2.
    const Case cases[] = {
        {"preamble", 2, "header off;:verbose off;", 3},
        {"curve", 11, "curve?", 2},
    };
    for (const Case& c : cases) {
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(500, [&](win16::DialogSession& dialog) {
            scope().faults().refuseMessage = c.refusedMessage;
            kit::chooseSource(501, std::nullopt)(dialog);
        });
        caseUser.expectMessageBox(1100, "Error acquiring waveform from KVX91X.", MB_RETRYCANCEL | MB_ICONSTOP |
                                                                                    MB_TASKMODAL, IDRETRY);
        kit::ScriptScope script(caseUser);
        // Without this the second case would also count the "curve?" of the first and find 3
        // instead of 2.
        gpib::clearTrace();
        DWORD result = acquire(firstWaveform());
        ASSERT_NE(result, 0u) << c.step;
        std::vector<std::string> texts;
        for (const auto& write : messages()) texts.push_back(messageText(write));
        EXPECT_EQ(std::count(texts.begin(), texts.end(), c.firstCommand), c.timesSent) << c.step;
        std::vector<int8_t> levels = sim::curveOf(scope().settings(), {});
        EXPECT_EQ(samplesOf(current), std::vector<LONG>(levels.begin(), levels.end())) << c.step;
        GlobalFree(LOWORD(result));
    }
}

// Each failure with Cancel: the message, result 0, nothing leaked or left locked,
// the target waveform untouched.
TEST_F(Acquire, EveryFailureCancelledLeavesNothingBehind) {
    struct Case {
        const char* name;
        bool dialog;
        std::function<void(kit::ScopeBench&)> arrange;  // before the call
        std::function<void(sim::Scope&)> inDialog;      // once the dialog is open
        WORD message;
        UINT style;
    };
    const UINT retryCancel = MB_RETRYCANCEL | MB_ICONSTOP | MB_TASKMODAL;
    // 1073741819 points need (1073741819 + 5) * 4 = 4294967296 bytes, which is 2^32 and wraps to 0
    // in 32 bits. Allocation faults count from where they are set: from the open dialog, the third
    // is the transfer buffer and the fourth the result record. The transfer buffer's box differs
    // from the other boxes 300 in having no MB_ICONSTOP.
    const Case cases[] = {
        {"header write", false, [](auto& b) { b.scope().faults().refuseMessage = 2; }, nullptr, 1100, retryCancel},
        {"preamble reply", true, nullptr, [](sim::Scope& s) { s.faults().noReply.push_back("wfmpre:CH1:yoff?"); }, 1100,
         retryCancel},
        {"negative point count", true, nullptr,
         [](sim::Scope& s) { s.faults().replyOverrides.push_back({"wfmpre:CH1:nr_pt?", "-5\n"}); }, 1100,
         retryCancel},
        {"point count beyond 32 bits", true, nullptr,
         [](sim::Scope& s) { s.faults().replyOverrides.push_back({"wfmpre:CH1:nr_pt?", "99999999999\n"}); }, 1100,
         retryCancel},
        {"point count of 19 digits", true, nullptr,
         [](sim::Scope& s) { s.faults().replyOverrides.push_back({"wfmpre:CH1:nr_pt?", "1234567890123456789\n"}); },
         1100, retryCancel},
        {"point count beyond a 32-bit block", true, nullptr,
         [](sim::Scope& s) { s.faults().replyOverrides.push_back({"wfmpre:CH1:nr_pt?", "1073741819\n"}); }, 1100,
         retryCancel},
        {"zero digit count", true, nullptr, [](sim::Scope& s) { s.faults().blockDigits = 0; }, 1100, retryCancel},
        {"a digit count that lies", true, nullptr, [](sim::Scope& s) { s.faults().blockDigits = 3; }, 1100,
         retryCancel},
        {"a digit count that is no digit", true, nullptr,
         [](sim::Scope& s) { s.faults().replyOverrides.push_back({"curve?", "#x" + std::string(1004, '\1') + "\n"}); },
         1100, retryCancel},
        {"length digits that are no digits", true, nullptr,
         [](sim::Scope& s) { s.faults().replyOverrides.push_back({"curve?", "#41O00" + std::string(1000, '\1') + "\n"}); },
         1100, retryCancel},
        {"a length other than NR_PT", true, nullptr,
         [](sim::Scope& s) { s.faults().replyOverrides.push_back({"wfmpre:CH1:nr_pt?", "999\n"}); }, 1100,
         retryCancel},
        {"missing terminator", true, nullptr, [](sim::Scope& s) { s.faults().missingTerminator = true; }, 1100,
         retryCancel},
        {"settings block", true, [](auto&) { win16::failNthAllocation(1); }, nullptr, 300,
         MB_OK | MB_ICONSTOP | MB_TASKMODAL},
        {"sample block", true, [](auto&) { win16::failAllocationsAbove(4000); }, nullptr, 300,
         MB_OK | MB_ICONSTOP | MB_TASKMODAL},
        {"transfer buffer", true, nullptr, [](sim::Scope&) { win16::failNthAllocation(3); }, 300, MB_OK | MB_TASKMODAL},
        {"result record", true, nullptr, [](sim::Scope&) { win16::failNthAllocation(4); }, 300,
         MB_OK | MB_ICONSTOP | MB_TASKMODAL},
    };
    HGLOBAL old = GlobalAlloc(GHND, 64);
    waveformRecord::sampleHandle.set(GlobalLock(current), old);
    GlobalUnlock(current);
    // A byte copy of the target record, old sample handle included. Comparing it after each case
    // shows a failure that had already changed a field; the count of live blocks shows one that
    // freed or leaked a block.
    std::vector<BYTE> before(waveformRecord::size);
    std::memcpy(before.data(), GlobalLock(current), before.size());
    GlobalUnlock(current);

    for (const Case& c : cases) {
        scope().faults() = sim::Faults{};
        // A fresh instrument has no settings block yet, so each call makes its own. The settings
        // block case and the numbered allocation faults depend on that.
        freeInstrumentRecord(instrument);
        instrument = createInstrumentRecord(0, 1, -1);
        const size_t live = win16::memoryReport().live.size();
        // Set after the instrument is made and the blocks are counted, so that a failing
        // allocation strikes inside the acquire call and not in the preparation.
        if (c.arrange) c.arrange(*this);
        win16::ScriptedUser caseUser;
        if (c.dialog) {
            caseUser.expectDialog(500, [&](win16::DialogSession& dialog) {
                if (c.inDialog) c.inDialog(scope());
                kit::chooseSource(501, std::nullopt)(dialog);
            });
        }
        // Box 300 has just an OK button; box 1100 is answered with Cancel, which ends the call
        // instead of running the step again.
        caseUser.expectMessageBox(c.message, std::nullopt, c.style, c.message == 300 ? IDOK : IDCANCEL);
        {
            kit::ScriptScope script(caseUser);
            EXPECT_EQ(acquire(firstWaveform()), 0u) << c.name;
        }
        win16::clearMemoryFaults();
        // The settings block stays with the instrument once it was made.
        HGLOBAL settings = instrumentRecord::settingsHandle.get(GlobalLock(instrument));
        GlobalUnlock(instrument);
        EXPECT_EQ(win16::memoryReport().live.size(), live + (settings ? 1 : 0)) << c.name;
        EXPECT_EQ(win16::memoryReport().lockedCount(), 0u) << c.name;
        EXPECT_EQ(std::memcmp(before.data(), GlobalLock(current), before.size()), 0) << c.name;
        GlobalUnlock(current);
    }
}

// A point count that no 32-bit count of samples and sample block can hold, or a
// scaling that makes no volts (an interval or a step per level that is not a
// positive number, a zero or an offset beyond any number), is a failed preamble
// step: refused before the block is sized, so "curve?" is never sent and nothing is
// allocated, whatever the curve would have said. An envelope doubles its points, so
// half the plain limit is already too many. So are what would read as plausible
// values: a number that is none (NaN, read as 0), a count that is no integer
// ("1.0E3", read as 1), volts beyond a double (254 levels of YMULT, YOFF levels of
// it), an offset beyond the short rounding that would move level 0, and an envelope
// of an odd count, whose last byte has no pair.
TEST_F(Acquire, AnImpossiblePreambleIsRefusedAtThePreambleStep) {
    struct Case {
        const char* query;  // after "wfmpre:SOURCE:"
        const char* reply;
        INT16 source;  // 501 CH1 plain, 506 REF2 envelope
    };
    // For an envelope the points double first: 536870910 becomes 1073741820, and (1073741820 + 5)
    // * 4 = 4294967300 wraps to 4 bytes. A YMULT of 1.0E308 is itself a valid double, but 254
    // times it is not. A YOFF of 40000 lies beyond the 32767 of a short.
    const Case cases[] = {
        {"nr_pt?", "-1\n", 501},
        {"nr_pt?", "99999999999\n", 501},
        {"nr_pt?", "1234567890123456789\n", 501},
        {"nr_pt?", "99999999999999999999999\n", 501},
        {"nr_pt?", "1073741819\n", 501},
        {"nr_pt?", "536870910\n", 506},
        {"nr_pt?", "-1\n", 506},
        {"nr_pt?", "1234567890123456789\n", 506},
        {"ymult?", "0\n", 501},
        {"ymult?", "-4.0000E-3\n", 501},
        {"ymult?", "1E999\n", 501},
        {"ymult?", "\n", 506},
        {"xincr?", "0.0E+0\n", 501},
        {"xincr?", "-1.0E-6\n", 506},
        {"xincr?", "1E999\n", 501},
        {"yzero?", "-1E999\n", 501},
        {"yoff?", "1E999\n", 506},
        {"yzero?", "NaN\n", 501},
        {"ymult?", "INF\n", 501},
        {"xincr?", "nan\n", 506},
        {"yoff?", "-NaN\n", 501},
        {"ymult?", "1.0E308\n", 501},
        {"yoff?", "1E300\n", 501},
        {"yoff?", "40000\n", 506},
        {"nr_pt?", "1.0E3\n", 501},
        {"nr_pt?", "500.5\n", 501},
        {"nr_pt?", "1000 points\n", 501},
        {"nr_pt?", "999\n", 506},
    };
    scope().settings().references[1] = heldReference(1000, true);
    // The instrument is kept through all these cases, so the settings block is made once and then
    // found again. The count of live blocks has to know which of the two happened.
    auto settingsHeld = [&] {
        const bool held = instrumentRecord::settingsHandle.get(GlobalLock(instrument)) != 0;
        GlobalUnlock(instrument);
        return held;
    };
    for (const Case& c : cases) {
        const std::string source = c.source == 501 ? "CH1" : "REF2";
        const std::string query = "wfmpre:" + source + ":" + c.query;
        // Drops the line feed that ends each reply, so that the trace label stays on one line.
        SCOPED_TRACE(query + " " + std::string(c.reply, std::strlen(c.reply) - 1));
        scope().faults() = sim::Faults{};
        win16::ScriptedUser caseUser;
        caseUser.expectDialog(500, [&](win16::DialogSession& dialog) {
            scope().faults().replyOverrides.push_back({query, c.reply});
            kit::chooseSource(c.source, std::nullopt)(dialog);
        });
        caseUser.expectMessageBox(1100, std::nullopt, MB_RETRYCANCEL | MB_ICONSTOP | MB_TASKMODAL, IDCANCEL);
        // A block sized from a count that wrapped would be small, or tens of gigabytes.
        win16::failAllocationsAbove(DWORD(1) << 24);
        const size_t live = win16::memoryReport().live.size();
        const bool settingsBefore = settingsHeld();
        gpib::clearTrace();
        {
            kit::ScriptScope script(caseUser);
            EXPECT_EQ(acquire(firstWaveform()), 0u);
        }
        win16::clearMemoryFaults();
        for (const std::string& write : messages()) EXPECT_NE(messageText(write), "curve?");
        // Only the settings block that the first call made is new.
        EXPECT_EQ(win16::memoryReport().live.size(), live + (settingsBefore ? 0 : 1));
    }
}

TEST_F(Acquire, AHostThatCannotCreateTheWaveformFailsTheCallWithNothingLeft) {
    // A services table whose waveform creation always refuses.
    HGLOBAL refusing = createServicesTable();
    auto refuse = [](LPCSTR, OFSTRUCT, DWORD, WORD, WORD, WORD) -> HGLOBAL { return 0; };
    using Create = HGLOBAL(LPCSTR, OFSTRUCT, DWORD, WORD, WORD, WORD);
    void* table = GlobalLock(refusing);
    // The original entry is kept so that it can go back before the table is freed. The
    // replacement's instance is released after that, when the table no longer points to it.
    FARPROC original = servicesTable::createWaveformService.get(table);
    FARPROC replacement = MakeProcInstance(static_cast<Create*>(refuse), 0);
    servicesTable::createWaveformService.set(table, replacement);
    GlobalUnlock(refusing);

    // A name is needed here: without one the samples go to the current waveform and the host is
    // never asked to create any.
    user.expectDialog(500, kit::chooseSource(501, "new one"));
    kit::ScriptScope script(user);
    // Counted after the table and the replacement exist, so that neither counts as left by the
    // call.
    size_t live = win16::memoryReport().live.size();
    // Called through the export itself in order to pass the refusing table as the services. The
    // script expects no message box for this failure.
    auto* doTheAcquire = driverExport(build, exports::doTheAcquire);
    EXPECT_EQ(doTheAcquire(0, build, instrument, 0, 0, current, firstWaveform(), refusing), 0u);
    // only the settings block that this first call made is new
    EXPECT_EQ(win16::memoryReport().live.size(), live + 1);

    table = GlobalLock(refusing);
    servicesTable::createWaveformService.set(table, original);
    GlobalUnlock(refusing);
    FreeProcInstance(replacement);
    freeServicesTable(refusing);
}

// Addressing the scope for "curve?" puts it back in remote after the go to local of
// the preamble: every build ends the call with the scope in local, whether the
// acquisition succeeded, failed after the connection or was cancelled, and the go to
// local comes after the curve.
class AcquireOnEveryBuild : public kit::ScopeBench, public ::testing::WithParamInterface<std::string> {
protected:
    AcquireOnEveryBuild() : ScopeBench(GetParam()) {}
    // The id that chooseSource needs besides the source differs between builds: 514 on three
    // models and 516 on the rest. A new model with another id has to be added here, or its dialog
    // is answered with the wrong one.
    INT16 helpId() const {
        const std::string model = GetParam();
        return model == "kvx940" || model == "kvx230" || model == "kvx950" ? 514 : 516;
    }
    // Asks the simulated bus itself, for the device at address 1, the one that "CMD 1 GTL"
    // addresses. This is the scope's real state, not what the trace suggests.
    bool remote() { return sim::bus(0).remote({1, sim::noSecondary}); }
};

TEST_P(AcquireOnEveryBuild, TheScopeEndsInLocal) {
    struct Case {
        const char* name;
        std::function<void(sim::Scope&)> fault;
        bool cancelDialog;
        DWORD result;  // 1: a result record
    };
    const Case cases[] = {
        {"an acquisition", nullptr, false, 1},
        {"a curve step cancelled", [](sim::Scope& s) { s.faults().missingTerminator = true; }, false, 0},
        {"a preamble step cancelled", [](sim::Scope& s) { s.faults().noReply.push_back("wfmpre:CH1:yoff?"); }, false,
         0},
        {"the dialog cancelled", nullptr, true, acquireCancelled},
    };
    for (const Case& c : cases) {
        scope().faults() = sim::Faults{};
        win16::ScriptedUser caseUser;
        // The fault waits for the open dialog, so the connection and the probes succeed and the
        // failure falls in a later step.
        caseUser.expectDialog(500, [&](win16::DialogSession& dialog) {
            if (c.fault) c.fault(scope());
            if (c.cancelDialog) dialog.pressEscape();
            else kit::chooseSource(501, std::nullopt, helpId())(dialog);
        });
        // A box is scripted for the failed steps alone: success and a cancelled dialog must show
        // none.
        if (c.result == 0) caseUser.expectMessageBox(1100, std::nullopt, MB_RETRYCANCEL | MB_ICONSTOP | MB_TASKMODAL,
                                                     IDCANCEL);
        kit::ScriptScope script(caseUser);
        // The first "curve?" and the last entry of the trace must both belong to this call, not to
        // the case before.
        gpib::clearTrace();
        const DWORD result = acquire(firstWaveform());
        if (c.result == 1) {
            EXPECT_NE(result, 0u) << c.name;
            EXPECT_NE(result, acquireCancelled) << c.name;
            // The expectations above do not stop the test, so a failed or cancelled result has to
            // be kept from being freed as a handle.
            if (result != 0 && result != acquireCancelled) GlobalFree(LOWORD(result));
        } else {
            EXPECT_EQ(result, c.result) << c.name;
        }
        EXPECT_FALSE(remote()) << c.name;
        const std::vector<std::string> trace = kit::traceTexts();
        auto curve = std::find(trace.begin(), trace.end(), "WRITE \"curve?\" END");
        if (c.result == 1) {
            // The search for the go to local starts at the curve, because the preamble step sends
            // one earlier that would match. The test stops here if "curve?" was never sent, as
            // there would be nothing to search from.
            ASSERT_NE(curve, trace.end()) << c.name;
            EXPECT_NE(std::find(curve, trace.end(), "CMD 1 GTL"), trace.end()) << c.name;
        }
        // Holds for a cancelled dialog too: the probes have already addressed the scope by then,
        // so even that path must end with the go to local.
        EXPECT_EQ(trace.back(), "CMD 1 GTL") << c.name;
    }
}

// Each model's name becomes the end of its test's name, where googletest takes only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Builds, AcquireOnEveryBuild, ::testing::ValuesIn(kit::allModels),
                         [](const auto& info) { return info.param; });

}  // namespace
