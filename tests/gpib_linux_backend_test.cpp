// The board kind linux-gpib in front of a stand-in for the Linux GPIB user library
// (tests/fixtures/stand_in_gpib.cpp): the library call each operation makes, what its
// status comes back as, a whole acquisition through a driver build, the ways opening
// the board fails, and the options.
#include <filesystem>
#include <functional>
#include <sstream>

#include "gpib/boards.h"
#include "gpib/codes.h"
#include "kit/acquire_kit.h"
#include "kit/bus_kit.h"
#include "kit/command_kit.h"
#include "kit/stand_in_kit.h"
#include "sim/signals.h"

namespace {

using gpib::Outcome;

using kit::StandIn;
using kit::standInPath;

const std::string libraryFolder = KVX_LIBRARY_DIR;
// Without the thread status functions, as older versions of the library.
const std::string plainStandInPath = libraryFolder + "/libgpib_stand_in_plain.so";

// The opening parenthesis is part of the match, so a name that merely begins with the wanted one
// is not counted. Order is kept, which lets callers take the last call.
std::vector<std::string> callsNamed(const std::vector<std::string>& calls, const std::string& name) {
    std::vector<std::string> named;
    for (const auto& call : calls)
        if (call.rfind(name + "(", 0) == 0) named.push_back(call);
    return named;
}

// Board 1 behind the stand-in of the parameter.
class LinuxGpibBoard : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(standIn.loaded()) << GetParam() << ": " << dlerror();
        freshBoard();
    }
    // A new backend, the stand-in afresh with its log empty, nothing opened yet.
    void freshBoard() {
        ASSERT_EQ(gpib::configureBoard(1, "linux-gpib library=" + GetParam()), "");
        // Configuring comes first: giving up an earlier open backend logs its own ibonl call,
        // which this reset wipes out together with the rest.
        standIn.reset();
        gpib::clearTrace();
    }
    void TearDown() override {
        gpib::resetConfiguration();
        gpib::clearTrace();
    }

    // Board 1 must be configured, since a null board would be dereferenced here.
    gpib::Backend& board() { return *gpib::board(1); }
    // Timeouts are in microseconds, so the default is one second.
    gpib::Transfer write(const std::string& text, bool end = true, DWORD timeout = 1000000) {
        return board().write(reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size()), end, timeout);
    }
    // The buffer gets the full requested size for the library to fill and is then cut to the count
    // that arrived, so a timeout without data leaves an empty string.
    gpib::Transfer read(std::string& text, DWORD count, DWORD timeout = 1000000) {
        text.assign(count, '\0');
        gpib::Transfer transfer = board().read(reinterpret_cast<BYTE*>(text.data()), count, timeout);
        text.resize(transfer.count);
        return transfer;
    }
    gpib::Transfer commands(std::vector<BYTE> bytes) { return board().sendCommands(bytes.data(), DWORD(bytes.size())); }

    // Opened by the same path the backend is given, so that the test reads the log the backend's
    // calls are written to.
    StandIn standIn{GetParam()};
};

TEST_P(LinuxGpibBoard, EachOperationIsOneCallOnTheBoardsDescriptor) {
    WORD previous = 0;
    struct Case {
        std::function<Outcome(gpib::Backend&)> operation;
        const char* call;
    };
    // The cases build on one another: the first opens the board, and the 5 in the later calls is
    // the descriptor ibfind returned. The last opens it again and expects no new call.
    const Case cases[] = {
        {[](gpib::Backend& b) { return b.open(); }, "ibfind(gpib0)"},
        {[](gpib::Backend& b) {
             // The temporary vector lives until the whole expression ends, so its data stays valid
             // during the call.
             return b.sendCommands(std::vector<BYTE>{95, 63, 64}.data(), 3).outcome;
         },
         "ibcmd(5,95 63 64)"},
        {[&](gpib::Backend& b) { return b.setOwnAddress(7, previous); }, "ibpad(5,7)"},
        {[](gpib::Backend& b) { return b.setSystemController(true); }, "ibrsc(5,1)"},
        {[](gpib::Backend& b) { return b.setSystemController(false); }, "ibrsc(5,0)"},
        {[](gpib::Backend& b) { return b.setRemoteEnable(true); }, "ibsre(5,1)"},
        {[](gpib::Backend& b) { return b.setRemoteEnable(false); }, "ibsre(5,0)"},
        {[](gpib::Backend& b) { return b.interfaceClear(); }, "ibsic(5)"},
        {[](gpib::Backend& b) { return b.goToLocal(); }, "ibloc(5)"},
        // Looked up again, the board is open already.
        {[](gpib::Backend& b) { return b.open(); }, nullptr},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call ? c.call : "open again");
        EXPECT_EQ(c.operation(board()), Outcome::done);
        if (c.call) expected.push_back(c.call);
        // The whole log is compared after every step, so an extra call is caught at the operation
        // that made it.
        EXPECT_EQ(standIn.calls(), expected);
    }
}

TEST_P(LinuxGpibBoard, TheOwnAddressComesBackAsThePreviousOne) {
    // The 99 is a value no address can have, so reading 0 afterwards shows that the call wrote it.
    WORD previous = 99;
    ASSERT_EQ(board().setOwnAddress(30, previous), Outcome::done);
    EXPECT_EQ(previous, 0);
    ASSERT_EQ(board().setOwnAddress(4, previous), Outcome::done);
    EXPECT_EQ(previous, 30);
}

TEST_P(LinuxGpibBoard, TransfersComeBackAsTheLibraryEndedThem) {
    sim::Scope reference(*sim::findFamily("kvx910"));
    const std::string reply = kit::messageReply(reference, "ID?");
    // After untalk and unlisten, 64 makes the board at address 0 talk and 33 makes the scope at 1
    // listen; 32 and 65 turn the roles round.
    const std::vector<BYTE> scopeListens{95, 63, 64, 33}, scopeTalks{95, 63, 32, 65};
    struct Case {
        const char* what;
        bool asked;                  // "ID?" went to the scope first, so that it has a reply
        std::vector<BYTE> commands;  // then these
        DWORD readCount;             // then a read of this many, or (0) a write of "ID?"
        Outcome outcome;
        DWORD count;
        bool end;
    };
    // The two successful reads differ in end: asking for 100 stops at the scope's END, while
    // asking for 4 fills the count first and reports no end. A write reports no end even when it
    // sent one.
    const Case cases[] = {
        {"a write while the board does not talk", false, {95, 63, 33}, 0, Outcome::notAddressed, 0, false},
        {"a write nobody listens to", false, {95, 63, 64}, 0, Outcome::noListener, 0, false},
        {"a write to the scope", false, scopeListens, 0, Outcome::done, 3, false},
        {"a read while the board does not listen", true, {95, 63, 65}, 100, Outcome::notAddressed, 0, false},
        {"a read nobody talks for", true, {95, 63, 32}, 100, Outcome::timeout, 0, false},
        {"a read of a scope with nothing to say", false, scopeTalks, 100, Outcome::timeout, 0, false},
        {"a read of the whole reply", true, scopeTalks, 100, Outcome::done, DWORD(reply.size()), true},
        {"a read of part of it", true, scopeTalks, 4, Outcome::done, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting afresh keeps an unread reply or old addressing from one case out of the next.
        freshBoard();
        if (c.asked) {
            ASSERT_EQ(commands(scopeListens).outcome, Outcome::done);
            ASSERT_EQ(write("ID?").outcome, Outcome::done);
        }
        ASSERT_EQ(commands(c.commands).outcome, Outcome::done);
        std::string text;
        gpib::Transfer transfer = c.readCount ? read(text, c.readCount) : write("ID?");
        EXPECT_EQ(transfer.outcome, c.outcome);
        EXPECT_EQ(transfer.count, c.count);
        EXPECT_EQ(transfer.end, c.end);
        if (c.readCount) {
            EXPECT_EQ(text, reply.substr(0, c.count));
        }
    }
}

TEST_P(LinuxGpibBoard, TimeoutAndEndOnWritesAreSetOnlyWhenTheyChange) {
    ASSERT_EQ(commands({95, 63, 64, 33}).outcome, Outcome::done);
    // The repeated write and read show that the backend remembers the last timeout and END
    // setting. Each is sent again just when the value differs, as with ibeot going 1, 0, 1.
    write("ID", true, 10000000);
    write("ID", true, 10000000);
    write("ID", false, 10000000);
    std::string text;
    read(text, 10, 3000000);
    read(text, 10, 3000000);
    write("?", true, 3000000);
    std::vector<std::string> calls = standIn.calls();
    ASSERT_GE(calls.size(), 2u);
    // The first two calls, ibfind on first use and ibcmd for the addressing, are skipped. Code 13
    // is ten seconds and 12 is three.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()),
              (std::vector<std::string>{"ibtmo(5,13)", "ibeot(5,1)", "ibwrt(5,\"ID\")", "ibwrt(5,\"ID\")", "ibeot(5,0)",
                                        "ibwrt(5,\"ID\")", "ibtmo(5,12)", "ibrd(5,10)", "ibrd(5,10)", "ibeot(5,1)",
                                        "ibwrt(5,\"?\")"}));
}

TEST_P(LinuxGpibBoard, ATimeoutBecomesTheShortestCodeThatWaitsAsLong) {
    struct Case {
        DWORD microseconds;
        int code;
    };
    // There is no two-second code, so 2000000 rounds up to 12, three seconds. Code 0 switches the
    // timeout off, and a wait beyond the longest code, 17, gets 17. Neighbouring cases need
    // different codes, because an unchanged one makes no ibtmo call; the 5 between the two 17s
    // sees to that.
    const Case cases[] = {
        {0, 0}, {10, 1}, {11, 2}, {2000000, 12}, {10000000, 13}, {1000000000, 17}, {5, 1}, {0xFFFFFFFF, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.microseconds);
        std::string text;
        read(text, 1, c.microseconds);
        std::vector<std::string> calls = standIn.calls();
        ASSERT_GE(calls.size(), 2u);
        // The read itself is the last call, so the timeout set for it is the one before.
        EXPECT_EQ(calls[calls.size() - 2], "ibtmo(5," + std::to_string(c.code) + ")");
    }
}

TEST_P(LinuxGpibBoard, ACallTheLibraryRefusesFailsAndSaysWhy) {
    WORD previous = 99;
    // Address 31 is out of range and the library refuses it with error 4, invalid argument. The
    // caller's previous keeps its 99, so a failure does not pass off a made-up address.
    EXPECT_EQ(board().setOwnAddress(31, previous), Outcome::failed);
    EXPECT_EQ(previous, 99);
    EXPECT_EQ(kit::traceTexts(), std::vector<std::string>{"linux-gpib: ibpad failed, iberr 4"});
}

TEST_P(LinuxGpibBoard, ABoardGivenUpReleasesItsDescriptor) {
    // The board has to be open first, or there would be no descriptor for ibonl to release.
    ASSERT_EQ(board().open(), Outcome::done);
    ASSERT_EQ(gpib::configureBoard(1, "none"), "");
    EXPECT_EQ(standIn.calls(), (std::vector<std::string>{"ibfind(gpib0)", "ibonl(5,0)"}));
}

// The names come from the index because a path contains characters that a test name may not have.
INSTANTIATE_TEST_SUITE_P(StatusFunctionsOrVariables, LinuxGpibBoard, ::testing::Values(standInPath, plainStandInPath),
                         [](const auto& info) { return info.index == 0 ? "ThreadStatus" : "StatusVariables"; });

// Leaves the configuring to the test, since every case needs different options.
class LinuxGpibOpening : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standIn.loaded());
        standIn.reset();
    }
    void TearDown() override {
        gpib::resetConfiguration();
        gpib::clearTrace();
    }

    StandIn standIn{standInPath};
};

TEST_F(LinuxGpibOpening, ABoardThatCannotBeOpenedSaysWhyAndFailsEveryCallTryingAgain) {
    struct Case {
        std::string options;
        std::string why;  // how the trace line starts
        size_t finds;     // ibfind calls in the stand-in
    };
    const std::string notALibrary = libraryFolder + "/counter_a.so";
    const Case cases[] = {
        {"library=/nonexistent/libgpib.so.0", "linux-gpib: cannot load /nonexistent/libgpib.so.0: ", 0},
        {"library=" + notALibrary, "linux-gpib: " + notALibrary + " has no ibfind", 0},
        {"library=" + standInPath + " board=gpib3", "linux-gpib: ibfind(gpib3) found no board, iberr 0", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        standIn.reset();
        // Configuring succeeds even for a library that cannot be loaded, because loading waits
        // until the board is first used.
        ASSERT_EQ(gpib::configureBoard(1, "linux-gpib " + c.options), "");
        gpib::clearTrace();
        kit::GpibLibrary library;
        ASSERT_TRUE(library.loaded());
        BYTE status[gpibStatus::size] = {};
        // The failure must also reach a caller of the GPIB library the driver uses, as a -1
        // together with the error bit and code in its status block.
        EXPECT_EQ(library.entry5(status, "GPIB1"), -1);
        EXPECT_EQ(gpibStatus::statusWord.get(status) & gpibStatusBits::error, gpibStatusBits::error);
        EXPECT_EQ(gpibStatus::errorCode.get(status), gpibErrors::backendFailed);

        const BYTE text[] = "ID?";
        gpib::Transfer transfer = gpib::board(1)->write(text, 3, true, 1000000);
        EXPECT_EQ(transfer.outcome, Outcome::failed);
        EXPECT_EQ(transfer.count, 0u);
        EXPECT_EQ(gpib::board(1)->setRemoteEnable(true), Outcome::failed);

        std::vector<std::string> trace = kit::traceTexts();
        // Three operations write two lines each, first the reason and then the failed operation.
        // Stopping on another count keeps the indexing below in range.
        ASSERT_EQ(trace.size(), 6u);
        const char* after[] = {"OPEN FAILED", "WRITE \"ID?\" END FAILED", "REN 1 FAILED"};
        for (size_t i = 0; i < 3; ++i) {
            // A prefix is compared because the rest of a load error is the system loader's own
            // wording.
            EXPECT_EQ(trace[2 * i].rfind(c.why, 0), 0u) << trace[2 * i];
            EXPECT_EQ(trace[2 * i + 1], after[i]);
        }
        EXPECT_EQ(callsNamed(standIn.calls(), "ibfind").size(), c.finds);
        // With the total equal to the number of ibfind calls, nothing else was attempted on a
        // board that did not open.
        EXPECT_EQ(standIn.calls().size(), c.finds);
    }
}

TEST(LinuxGpibOptions, AreCheckedWhenTheBoardIsConfigured) {
    struct Case {
        const char* backend;
        const char* error;
        const char* setup;  // as the board's setup reads back
    };
    // The colon form is short for board=, which is why an empty name after the colon gives the
    // same error. The setup reads back in the long form and leaves out options that were not
    // given.
    const Case cases[] = {
        {"linux-gpib", "", "linux-gpib"},
        {"linux-gpib:gpib2", "", "linux-gpib board=gpib2"},
        {"linux-gpib board=gpib1 library=/opt/gpib/libgpib.so.0", "",
         "linux-gpib board=gpib1 library=/opt/gpib/libgpib.so.0"},
        {"linux-gpib speed=9", "unknown option 'speed' for linux-gpib", nullptr},
        {"linux-gpib board=", "board= needs a value", nullptr},
        {"linux-gpib:", "board= needs a value", nullptr},
        {"linux-gpib library=", "library= needs a value", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend);
        EXPECT_EQ(gpib::configureBoard(2, c.backend), c.error);
        if (c.setup) {
            EXPECT_EQ(gpib::boardSetupText(2), c.setup);
        }
    }
    gpib::resetConfiguration();
}

// The call of the library that a line of the bus trace stands for; a read by its start
// alone, since the trace does not show how much it asked for.
std::string callFor(const std::string& line) {
    if (line.rfind("CMD ", 0) == 0) {
        std::istringstream items(line.substr(4));
        std::string bytes;
        for (std::string item; std::getline(items, item, ',');)
            bytes += (bytes.empty() ? "" : " ") + std::to_string(std::stoi(item));
        return "ibcmd(5," + bytes + ")";
    }
    // Keeps the quoted text with both quotes and drops what follows. In WRITE "ID?" END the quotes
    // are at 6 and 10, so 10 - 5 = 5 characters are taken.
    if (line.rfind("WRITE ", 0) == 0) return "ibwrt(5," + line.substr(6, line.rfind('"') - 5) + ")";
    if (line.rfind("READ ", 0) == 0) return "ibrd(5,";
    if (line == "IFC") return "ibsic(5)";
    if (line.rfind("REN ", 0) == 0) return "ibsre(5," + line.substr(4) + ")";
    if (line == "LOC") return "ibloc(5)";
    // A line of another kind turns into text that matches no call, so it shows up in the
    // comparison instead of vanishing.
    return "unknown trace line " + line;
}

// The calls the trace shows, a read by its start alone.
std::vector<std::string> tracedCalls(const std::vector<std::string>& calls) {
    // Leaves out calls such as ibfind, ibpad, ibtmo and ibeot, which callFor has no trace line
    // for, and shortens reads to the same start that callFor gives.
    std::vector<std::string> traced;
    for (const auto& call : calls) {
        if (call.rfind("ibrd(", 0) == 0)
            traced.push_back("ibrd(5,");
        else if (call.rfind("ibcmd(", 0) == 0 || call.rfind("ibwrt(", 0) == 0 || call.rfind("ibsic(", 0) == 0 ||
                 call.rfind("ibsre(", 0) == 0 || call.rfind("ibloc(", 0) == 0)
            traced.push_back(call);
    }
    return traced;
}

// GPIB0 behind the stand-in, with a driver build loaded as the host loads it.
class LinuxGpibAcquire : public kit::ScopeBench {
protected:
    void SetUp() override {
        // The bench is set up first and its GPIB0 then replaced; in the other order the bench
        // could undo the configuration.
        kit::ScopeBench::SetUp();
        ASSERT_TRUE(standIn.loaded());
        ASSERT_EQ(gpib::configure("GPIB0 linux-gpib library=" + standInPath), "");
        standIn.reset();
    }

    StandIn standIn{standInPath};
};

TEST_F(LinuxGpibAcquire, APlainChannelComesThroughTheLibraryCallsOfTheDriversOperations) {
    // The dialog's answer is queued before acquire, which runs the dialog and returns only when it
    // is finished.
    user.expectDialog(500, kit::chooseSource(501, "CH1"));
    kit::ScriptScope script(user);
    DWORD result = acquire(firstWaveform());
    ASSERT_NE(result, 0u);
    ASSERT_NE(result, acquireCancelled);

    std::vector<std::string> calls = standIn.calls();
    // The board set up as the driver does it, then the first identification query,
    // unaddressing after the write and again before addressing the scope to talk.
    const std::vector<std::string> connection{
        "ibfind(gpib0)",    "ibpad(5,30)",    "ibpad(5,0)",     "ibrsc(5,1)",     "ibsre(5,1)",
        "ibsic(5)",         "ibcmd(5,95 63)", "ibcmd(5,64 33)", "ibtmo(5,13)",    "ibeot(5,1)",
        "ibwrt(5,\"ID?\")", "ibcmd(5,95 63)", "ibcmd(5,95 63)", "ibcmd(5,32 65)",
    };
    // There must be at least one call beyond the list, because the read right after it is indexed
    // below.
    ASSERT_GT(calls.size(), connection.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + std::ptrdiff_t(connection.size())), connection);
    EXPECT_EQ(calls[connection.size()].rfind("ibrd(5,", 0), 0u) << calls[connection.size()];
    // The many transfers of an acquisition share one timeout and END setting, so one call of each
    // is enough for the whole run.
    for (const char* once : {"ibfind", "ibtmo", "ibeot"}) EXPECT_EQ(callsNamed(calls, once).size(), 1u) << once;

    std::vector<std::string> fromTrace;
    for (const auto& line : kit::traceTexts()) fromTrace.push_back(callFor(line));
    // Equality works in both directions: a library call missing from the trace fails as much as a
    // traced operation that never reached the library.
    EXPECT_EQ(tracedCalls(calls), fromTrace);
    EXPECT_EQ(callsNamed(calls, "ibwrt").back(), "ibwrt(5,\"curve?\")");

    // The low word of the result is a memory handle to a block, and the new waveform's own handle
    // is a field inside it.
    HGLOBAL created = acquisitionResult::newWaveform.get(GlobalLock(LOWORD(result)));
    GlobalUnlock(LOWORD(result));
    ASSERT_NE(created, 0);
    std::vector<int8_t> levels = sim::curveOf(standIn.scope().settings(), {sim::SourceKind::channel, 0});
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(samplesOf(created), std::vector<LONG>(levels.begin(), levels.end()));
    GlobalFree(LOWORD(result));
}

TEST(KvxLinuxGpib, AcquiresThroughTheLibraryAndFailsCleanlyWithoutIt) {
    namespace fs = std::filesystem;
    const fs::path output = fs::path(::testing::TempDir()) / ("kvx-linux-gpib-" + std::to_string(::getpid()) + ".isf");
    struct Case {
        std::string bus;
        int status;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"linux-gpib library=" + standInPath, 0, {"points: 1000\n"}},
        {"linux-gpib library=/nonexistent/libgpib.so.0",
         1,
         {"GPIB0 linux-gpib: cannot load /nonexistent/libgpib.so.0: ", "GPIB0 OPEN FAILED\n",
          "kvx: No KVX91X on GPIB0 address 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        // Without this, the file saved by the successful first case would still exist when the
        // failing second case is checked for having written none.
        fs::remove(output);
        kit::CommandRun run =
            kit::runKvx("--sim-time virtual --trace --bus '" + c.bus + "' acquire CH1 -o " + output.string());
        // The bus value was quoted on the command line because it contains a space before
        // library=.
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const auto& text : c.said) EXPECT_TRUE(kit::contains(run.output, text)) << text << "\n" << run.output;
        EXPECT_EQ(fs::exists(output), c.status == 0);
    }
    fs::remove(output);
}

}  // namespace
