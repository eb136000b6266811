// The instrument connection and the device-level bus under it, as the simulated
// bus saw them (this program links the kvx910 build's objects).
#include <array>

#include "driver/bus/bus_library.h"
#include "driver/bus/gpib_binding.h"
#include "driver/bus/instrument.h"
#include "gpib/config.h"
#include "gpib/trace.h"
#include "kit/kit.h"
#include "kit/linked_driver_kit.h"
#include "records/records.h"
#include "sim/bus.h"
#include "sim/scope.h"

namespace {

using Record = kit::InstrumentRecord;

// Each test describes a simulated bus in a configuration string, drives the driver through a raw
// instrument record, and then checks return values, the text of the bus trace, or the state of the
// simulated scope.
class Instrument : public kit::LinkedDriverTest {
protected:
    // An empty string from configure means success. The assertion here only leaves this helper, so
    // a calling test runs on after a bad configuration. The trace is cleared last, so a test
    // starts counting from an empty one.
    void bench(const char* configuration) {
        ASSERT_EQ(gpib::configure(configuration), "");
        gpib::clearTrace();
    }
    // Builds a fresh list of text lines on each call, so a saved result keeps its content when
    // more traffic follows or the trace is cleared.
    static std::vector<std::string> trace() {
        std::vector<std::string> lines;
        for (const auto& entry : gpib::traceEntries()) lines.push_back(gpib::traceLine(entry));
        return lines;
    }
    // Compares whole lines: an addressing line that also carries a secondary address does not
    // match the same line without one.
    static bool traced(const std::string& line) {
        auto lines = trace();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Used where one script serves the whole test. Tests that expect a dialog in each of several
    // cases make a user per case instead.
    win16::ScriptedUser user;
};

// The talk byte is 64 plus the board's own address, the listen byte 32 plus the primary address,
// and the secondary byte 96 plus the secondary address. So a board at 3 writing to a scope at 9
// sends 67 and 41, and a secondary of -1 sends no third byte, while a secondary of 0 still sends
// 96.
TEST_F(Instrument, AddressBytesCarryTheBoardTheListenerAndItsSecondary) {
    struct Case {
        int board;
        INT16 primary, secondary;
        const char* configuration;
        const char* addressing;
    };
    const Case cases[] = {
        {1, 5, 3, "GPIB1 sim scope=kvx910@5,3", "GPIB1 CMD 64 TAD0, 37 LAD5, 99 SAD3"},
        {0, 4, 0, "GPIB0 sim scope=kvx910@4,0", "GPIB0 CMD 64 TAD0, 36 LAD4, 96 SAD0"},
        {2, 9, -1, "GPIB2 sim address=3 scope=kvx910@9", "GPIB2 CMD 67 TAD3, 41 LAD9"},
    };
    for (const Case& c : cases) {
        bench(c.configuration);
        Record record = kit::instrumentOn(c.board, c.primary, c.secondary);
        EXPECT_EQ(initInstrumentBus(record.data()), 0);
        // Initialising the bus may leave lines of its own, and the comparison below takes the
        // exact list, so only the write may be in the trace.
        gpib::clearTrace();
        EXPECT_EQ(instrumentWrite(record.data(), "ID?"), 3);
        EXPECT_EQ(trace(), (std::vector<std::string>{
                               "GPIB" + std::to_string(c.board) + " CMD 95 UNT, 63 UNL",
                               c.addressing,
                               "GPIB" + std::to_string(c.board) + " WRITE \"ID?\" END",
                               "GPIB" + std::to_string(c.board) + " CMD 95 UNT, 63 UNL",
                           }))
            << c.configuration;
    }
}

TEST_F(Instrument, ReadStoresItsNulAfterAFullBuffer) {
    bench("GPIB0 sim scope=kvx910@1");
    sim::Scope* scope = sim::scopeAt(0, {1, sim::noSecondary});
    ASSERT_NE(scope, nullptr);
    // The reply is longer than the 100 bytes asked for, so the read ends because the buffer is
    // full and not because the message is.
    scope->faults().replyOverrides.push_back({"ID?", std::string(150, 'x')});
    Record record = kit::instrumentOn(0, 1);
    initInstrumentBus(record.data());
    ASSERT_EQ(instrumentWrite(record.data(), "ID?"), 3);
    // One byte more than the count passed to the read, since the NUL goes after the data, at index
    // 100. The fill of '#' proves that the read put it there.
    char buffer[101];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(instrumentRead(record.data(), buffer, 100, 0), 100);
    EXPECT_EQ(buffer[100], '\0');
    EXPECT_EQ(buffer[99], 'x');
}

// The last argument places the part in the message: 0 opens it, 1 continues it and -1 closes it.
// Only the closing part carries END, and the bus is unaddressed after it.
TEST_F(Instrument, ABlockInThreePartsArrivesAsOneMessageEndedOnItsLastByte) {
    bench("GPIB0 sim scope=kvx910@1");
    Record record = kit::instrumentOn(0, 1);
    initInstrumentBus(record.data());
    gpib::clearTrace();
    EXPECT_EQ(instrumentWriteBlock(record.data(), "select:", 7, 0), 1);
    EXPECT_EQ(instrumentWriteBlock(record.data(), "ch1 ", 4, 1), 1);
    EXPECT_EQ(instrumentWriteBlock(record.data(), "off", 3, -1), 1);
    auto lines = trace();
    std::vector<std::string> writes;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(writes),
                 [](const std::string& line) { return line.find("WRITE") != std::string::npos; });
    EXPECT_EQ(writes, (std::vector<std::string>{"GPIB0 WRITE \"select:\"", "GPIB0 WRITE \"ch1 \"",
                                                "GPIB0 WRITE \"off\" END"}));
    EXPECT_EQ(lines.back(), "GPIB0 CMD 95 UNT, 63 UNL");
    // The scope acts on "select:ch1 off" only if it took the three parts as one command; no single
    // part would switch the channel off.
    EXPECT_FALSE(sim::scopeAt(0, {1, sim::noSecondary})->settings().channels[0].on);
}

TEST_F(Instrument, FindListenerQueriesEachAddressAfterAHundredMilliseconds) {
    bench("GPIB0 sim scope=kvx910@7");
    Record record = kit::instrumentOn(0, 0);
    initInstrumentBus(record.data());
    DWORD before = GetTickCount();
    EXPECT_EQ(findListener("ID?", "ORN/KVX 91", 0, 0), 7);
    // Address 0 is skipped, so reaching the scope at 7 takes seven queries, 1 to 7, with a wait of
    // 100 ms for each.
    EXPECT_GE(GetTickCount() - before, 7u * 100u);
    EXPECT_FALSE(traced("GPIB0 CMD 64 TAD0, 32 LAD0"));  // the board's own address is skipped
    EXPECT_TRUE(traced("GPIB0 CMD 64 TAD0, 33 LAD1"));
    // The search stops at the first match, so the address after the scope's is not tried.
    EXPECT_FALSE(traced("GPIB0 CMD 64 TAD0, 40 LAD8"));

    gpib::clearTrace();
    // Starting at 3 with a last argument of 1 tries that single address. The scope at 7 is still
    // there, yet the result is -1.
    EXPECT_EQ(findListener("ID?", "ORN/KVX 91", 3, 1), -1);
    EXPECT_TRUE(traced("GPIB0 CMD 64 TAD0, 35 LAD3"));
    EXPECT_FALSE(traced("GPIB0 CMD 64 TAD0, 36 LAD4"));
}

TEST_F(Instrument, AScopeWhoseReplyHoldsThePrefixAnywhereConnectsWithoutADialog) {
    bench("GPIB0 sim scope=kvx910@1");
    // The expected prefix stands in the middle of the identity, so a comparison from the start of
    // the reply would miss it and open the dialog.
    sim::scopeAt(0, {1, sim::noSecondary})->faults().identity = "SERIAL 42 ORN/KVX 910";
    kit::ScriptScope scope(user);
    Record record = kit::instrumentOn(0, 1);
    EXPECT_EQ(connectInstrument(instance, 0, record.data()), 1);
    EXPECT_TRUE(user.seen().empty());
}

TEST_F(Instrument, TheNotFoundCaptionNamesTheAddressThatDidNotAnswer) {
    struct Case {
        int board;
        INT16 primary, secondary;
        const char* caption;
    };
    // The last caption would end in "Secondary 150", which is 43 characters. It is cut to 42,
    // which leaves "Secondary 15".
    const Case cases[] = {
        {0, 1, -1, "No KVX91X on GPIB0 address 1"},
        {1, 9, 2, "No KVX91X on GPIB1 address 9 Secondary 2"},
        {3, 30, 30, "No KVX91X on GPIB3 address 30 Secondary 30"},
        // A record that holds no GPIB secondary address still gives a caption that fits.
        {3, 30, 150, "No KVX91X on GPIB3 address 30 Secondary 15"},
    };
    for (const Case& c : cases) {
        // All four boards exist but none has a scope, so every case reaches the dialog whatever
        // board its record names.
        bench("GPIB0 sim\nGPIB1 sim\nGPIB2 sim\nGPIB3 sim");
        win16::ScriptedUser caseUser;
        std::string shown;
        caseUser.expectDialog(400, [&](win16::DialogSession& dialog) {
            shown = dialog.caption();
            // Cancelling ends the attempt, which is why the connection below returns 0.
            dialog.click(IDCANCEL);
        });
        kit::ScriptScope scope(caseUser);
        Record record = kit::instrumentOn(c.board, c.primary, c.secondary);
        EXPECT_EQ(connectInstrument(instance, 0, record.data()), 0);
        EXPECT_EQ(shown, c.caption);
    }
}

// A record whose board, primary or secondary address is out of range would make an
// address word of another board or device (GPIB0 at 65 is GPIB1 at 1, board code -5
// is GPIB0 with a stray command byte): it is refused without a word on the bus, and
// dialog 400 names what the record holds, cut to its 42 characters. A search goes
// over the record's board when board and secondary hold (and finds the scope at 1),
// and finds nothing otherwise.
TEST_F(Instrument, ARecordOutOfRangeReachesNoDevice) {
    struct Case {
        INT16 boardCode, primary, secondary;
        const char* caption;
        bool searchFinds;
    };
    // The board number is -1 minus the board code: -1 is GPIB0, -5 is GPIB4, 0 is GPIB-1 and 32767
    // is GPIB-32768.
    const Case cases[] = {
        {-5, 1, -1, "No KVX91X on GPIB4 address 1", false},
        {0, 1, -1, "No KVX91X on GPIB-1 address 1", false},
        {-1, 1, 31, "No KVX91X on GPIB0 address 1 Secondary 31", false},
        {-1, 1, -2, "No KVX91X on GPIB0 address 1 Secondary -2", false},
        {32767, -32768, -32768, "No KVX91X on GPIB-32768 address -32768 Sec", false},
        {-1, 65, -1, "No KVX91X on GPIB0 address 65", true},
        {-1, 31, -1, "No KVX91X on GPIB0 address 31", true},
        {-1, -1, -1, "No KVX91X on GPIB0 address -1", true},
        {-1, 5, -1, "No KVX91X on GPIB0 address 5", true},  // the board's own address
    };
    for (const Case& c : cases) {
        // Both boards have a scope at 1, so an address of 65 on GPIB0 that slipped through to
        // GPIB1 would get an answer and no dialog would appear.
        bench("GPIB0 sim address=5 scope=kvx910@1\nGPIB1 sim scope=kvx910@1");
        win16::ScriptedUser caseUser;
        std::string shown;
        std::vector<std::string> before;
        caseUser.expectDialog(400, [&](win16::DialogSession& dialog) {
            shown = dialog.caption();
            // Taken before the search starts, because a search that succeeds has to write to the
            // bus. This copy holds only what the first attempt did.
            before = trace();
            dialog.click(517);
        });
        // A search that finds nothing ends in this message box, which must be answered before the
        // connection can return.
        if (!c.searchFinds) caseUser.expectMessageBox(1102, std::nullopt, std::nullopt, IDCANCEL);
        kit::ScriptScope scope(caseUser);
        Record record = kit::instrumentOn(0, c.primary, c.secondary);
        // The record is built for GPIB0 and its code overwritten afterwards, which lets a case
        // hold codes that stand for no board.
        instrumentRecord::boardCode.set(record.data(), c.boardCode);
        EXPECT_EQ(connectInstrument(instance, 0, record.data()), c.searchFinds ? 1 : 0) << c.caption;
        EXPECT_EQ(shown, c.caption);
        // Where the search succeeds only the traffic before it is checked; otherwise the whole
        // trace is, so the refused search must not write either.
        for (const std::string& line : c.searchFinds ? before : trace())
            EXPECT_EQ(line.find("WRITE"), std::string::npos) << c.caption << ": " << line;
        // A successful search stores the address it found in the record, and a failed one leaves
        // the refused value as it was.
        EXPECT_EQ(instrumentRecord::primaryAddress.get(record.data()), c.searchFinds ? 1 : c.primary) << c.caption;
    }
}

TEST_F(Instrument, SearchFindsTheScopeOnTheRecordsOwnBoardAndTalksToItThere) {
    bench("GPIB1 sim scope=kvx910@7");
    user.expectDialog(400, [](win16::DialogSession& dialog) { dialog.click(517); });
    kit::ScriptScope scope(user);
    // The record points at 3 while the scope sits at 7, and only GPIB1 is configured, so the
    // search has to take its board from the record.
    Record record = kit::instrumentOn(1, 3);
    EXPECT_EQ(connectInstrument(instance, 0, record.data()), 1);
    EXPECT_EQ(instrumentRecord::primaryAddress.get(record.data()), 7);
    // The code for GPIB1 is -2. The search changes the primary address and leaves the board alone.
    EXPECT_EQ(instrumentRecord::boardCode.get(record.data()), -2);

    gpib::clearTrace();
    EXPECT_EQ(instrumentWrite(record.data(), "ID?"), 3);
    // The write after the search uses the address found: 32 plus 7 gives 39.
    EXPECT_TRUE(traced("GPIB1 CMD 64 TAD0, 39 LAD7"));
    char reply[101];
    EXPECT_GT(instrumentRead(record.data(), reply, 100, 0), 0);
    EXPECT_NE(std::string(reply).find("ORN/KVX 91"), std::string::npos);
}

TEST_F(Instrument, ASearchOfAnEmptyBusAsksEachTimeUntilCancelled) {
    bench("GPIB0 sim");
    // The click on 517 starts the first search. IDRETRY in the first message box runs a second
    // one, and its message box is cancelled, so two boxes in this order prove two searches.
    user.expectDialog(400, [](win16::DialogSession& dialog) { dialog.click(517); })
        .expectMessageBox(1102, "All addresses searched.  No KVX91X found.", MB_RETRYCANCEL | MB_ICONQUESTION |
                                                                                  MB_TASKMODAL, IDRETRY)
        .expectMessageBox(1102, std::nullopt, std::nullopt, IDCANCEL);
    kit::ScriptScope scope(user);
    Record record = kit::instrumentOn(0, 1);
    EXPECT_EQ(connectInstrument(instance, 0, record.data()), 0);
    // With nothing found, the record keeps the address it came with.
    EXPECT_EQ(instrumentRecord::primaryAddress.get(record.data()), 1);
}

TEST_F(Instrument, RetryAtThisAddressAsksAgain) {
    bench("GPIB0 sim scope=kvx910@1");
    sim::Scope* scope = sim::scopeAt(0, {1, sim::noSecondary});
    scope->faults().silent = true;
    user.expectDialog(400, [scope](win16::DialogSession& dialog) {
        // The scope must start answering before the click, since the retry queries the same
        // address again.
        scope->faults().silent = false;
        dialog.click(IDRETRY);
    });
    kit::ScriptScope scriptScope(user);
    Record record = kit::instrumentOn(0, 1);
    EXPECT_EQ(connectInstrument(instance, 0, record.data()), 1);
}

// Codes for boards are negative, starting at -1 for GPIB0, so 0 names none, and -5 lies one past
// GPIB3. The bus is set up properly first, so the failure comes from the code alone.
TEST_F(Instrument, ABoardCodeThatNamesNoBoardFailsWithTheErrorStatus) {
    bench("GPIB0 sim scope=kvx910@1");
    Record record = kit::instrumentOn(0, 1);
    initInstrumentBus(record.data());
    goToLocal(0);
    EXPECT_TRUE(lastCallFailed());
    EXPECT_EQ(descriptorOf(0), -1);
    EXPECT_EQ(descriptorOf(-5), -1);
}

// Also the scope at primary 0 of GPIB0 without a secondary, whose address word is 0.
TEST_F(Instrument, GoToLocalAddressesTheScopeAndSendsTheGoToLocalByte) {
    struct Case {
        const char* configuration;
        int board;
        INT16 primary, secondary;
        const char* addressing;
    };
    // In the second case the board moves to address 5, because at its default of 0 it would share
    // the scope's address.
    const Case cases[] = {
        {"GPIB0 sim scope=kvx910@1", 0, 1, -1, "GPIB0 CMD 64 TAD0, 33 LAD1"},
        {"GPIB0 sim address=5 scope=kvx910@0", 0, 0, -1, "GPIB0 CMD 69 TAD5, 32 LAD0"},
        {"GPIB1 sim scope=kvx910@3,2", 1, 3, 2, "GPIB1 CMD 64 TAD0, 35 LAD3, 98 SAD2"},
    };
    for (const Case& c : cases) {
        bench(c.configuration);
        kit::ScriptScope scope(user);
        Record record = kit::instrumentOn(c.board, c.primary, c.secondary);
        ASSERT_EQ(connectInstrument(instance, 0, record.data()), 1) << c.configuration;
        // The record marks a missing secondary with -1 and the simulated bus with its own
        // constant, so the value is translated before the lookup.
        const sim::BusAddress address{c.primary, c.secondary == -1 ? sim::noSecondary : c.secondary};
        // Connecting must leave the scope in remote state; without this check the final one could
        // pass on a scope that was never remote.
        EXPECT_TRUE(sim::bus(c.board).remote(address)) << c.configuration;
        gpib::clearTrace();
        instrumentGoToLocal(record.data());
        const std::vector<std::string> lines = trace();
        // The next check indexes the line before the last, and the unsigned subtraction would wrap
        // on a shorter trace.
        ASSERT_GE(lines.size(), 2u) << c.configuration;
        // The last two lines must be the addressing and then the command byte 1, because the byte
        // acts on the devices addressed to listen at that moment.
        EXPECT_EQ(lines[lines.size() - 2], c.addressing) << c.configuration;
        EXPECT_EQ(lines.back(), std::string("GPIB") + char('0' + c.board) + " CMD 1 GTL") << c.configuration;
        EXPECT_FALSE(sim::bus(c.board).remote(address)) << c.configuration;
    }
}

TEST(BusDelay, ZeroAndNegativeDelaysReturnAtOnce) {
    win16::useVirtualClock(100, 1);
    DWORD before = GetTickCount();
    EXPECT_EQ(delayMs(0), 1);
    EXPECT_EQ(delayMs(-5), 1);
    EXPECT_LE(GetTickCount() - before, 1u);
    EXPECT_EQ(delayMs(250), 1);
    EXPECT_GE(GetTickCount() - before, 250u);
    // The clock setting outlasts the test, so the real clock is put back for those that follow.
    // The checks above are all EXPECT, so a failed one still reaches this line.
    win16::useRealClock();
}

// The kvx910 build of these tests waits on the time of day, as the first generation
// does; the wait is measured on that clock.
TEST(BusDelay, AYieldingWaitOnTheRealClockNeverEndsEarly) {
    win16::useRealClock();
    auto now = [] {
        _timeb t;
        _ftime(&t);
        // Seconds are widened to 64 bits before the multiplication, since the time of day in
        // milliseconds does not fit in 32 bits.
        return int64_t(t.time) * 1000 + t.millitm;
    };
    for (LONG wait : {1, 20}) {
        const int64_t before = now();
        EXPECT_EQ(delayMs(wait), 1);
        EXPECT_GE(now() - before, wait);
    }
}

TEST(BusDelay, AWaitAcrossTheTickCountsWrapEndsOnTime) {
    // The clock starts 256 ms before the 32-bit tick count wraps to 0, so a wait of 1000 ms ends
    // at about tick 744.
    win16::useVirtualClock(0xFFFFFF00u, 1);
    EXPECT_EQ(delayMs(1000), 1);
    DWORD after = GetTickCount();
    // Unsigned subtraction gives the right distance across the wrap: 744 minus 0xFFFFFF00 is 1000
    // in 32 bits.
    EXPECT_GE(DWORD(after - 0xFFFFFF00u), 1000u);
    // A small final count shows that the clock did wrap and that the wait did not run on for long
    // past its end.
    EXPECT_LT(after, 0x1000u);
    win16::useRealClock();
}

}  // namespace
