// The board kind linux-gpib in front of a stand-in for the Linux GPIB user library
// (tests/fixtures/stand_in_gpib.cpp): the library call each operation makes, what its
// status comes back as, a whole acquisition through a driver build, the ways opening
// the board fails, and the options.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>

#include "gpib/boards.h"
#include "gpib/codes.h"
#include "kit/acquire_kit.h"
#include "kit/bus_kit.h"
#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/send_kit.h"
#include "kit/stand_in_kit.h"
#include "sim/signals.h"

namespace {

using gpib::Outcome;

using kit::StandIn;
using kit::standInPath;

// Defined before plainStandInPath, which is built from it: within one source file such constants
// are initialized in the order they stand.
const std::string libraryFolder = KVX_LIBRARY_DIR;
// Without the thread status functions, as older versions of the library.
const std::string plainStandInPath = libraryFolder + "/libgpib_stand_in_plain.so";

// The parenthesis is part of what is compared, so that a name which is the beginning of another
// does not pick up the calls of the longer one.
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
        // The order matters: configuring gives up the backend before, and a backend with an open
        // board calls ibonl as it goes. The reset after it wipes that call from the log, and the
        // trace is emptied last.
        ASSERT_EQ(gpib::configureBoard(1, "linux-gpib board=violet library=" + GetParam()), "");
        standIn.reset();
        gpib::clearTrace();
    }
    void TearDown() override {
        gpib::resetConfiguration();
        gpib::clearTrace();
    }

    // Looked up at each use: freshBoard replaces the backend, and a reference kept from before it
    // would dangle.
    gpib::Backend& board() { return *gpib::board(1); }
    gpib::Transfer write(const std::string& text, bool end = true, DWORD timeout = 1000000) {
        return board().write(reinterpret_cast<const BYTE*>(text.data()), DWORD(text.size()), end, timeout);
    }
    // The buffer has the full size asked for during the read and is cut to the count reported, so
    // a read that got nothing leaves an empty text.
    gpib::Transfer read(std::string& text, DWORD count, DWORD timeout = 1000000) {
        text.assign(count, '\0');
        gpib::Transfer transfer = board().read(reinterpret_cast<BYTE*>(text.data()), count, timeout);
        text.resize(transfer.count);
        return transfer;
    }
    gpib::Transfer commands(std::vector<BYTE> bytes) { return board().sendCommands(bytes.data(), DWORD(bytes.size())); }

    // The test parameter is set before the fixture is constructed, so a member initializer may use
    // it.
    StandIn standIn{GetParam()};
};

TEST_P(LinuxGpibBoard, EachOperationIsOneCallOnTheBoardsDescriptor) {
    WORD previous = 0;
    struct Case {
        std::function<Outcome(gpib::Backend&)> operation;
        const char* call;
    };
    // The cases are one sequence on one board and cannot be reordered: the first opens it, the
    // rest use descriptor 16 that ibfind gave, and the last expects no call at all because the
    // board is open.
    const Case cases[] = {
        {[](gpib::Backend& b) { return b.open(); }, "ibfind(violet)"},
        {[](gpib::Backend& b) {
             // The temporary vector lives to the end of the full expression, so its bytes are
             // there for the whole call. They are untalk, unlisten and talk address 0.
             return b.sendCommands(std::vector<BYTE>{95, 63, 64}.data(), 3).outcome;
         },
         "ibcmd(16,95 63 64)"},
        {[&](gpib::Backend& b) { return b.setOwnAddress(7, previous); }, "ibpad(16,7)"},
        {[](gpib::Backend& b) { return b.setSystemController(true); }, "ibrsc(16,1)"},
        {[](gpib::Backend& b) { return b.setSystemController(false); }, "ibrsc(16,0)"},
        {[](gpib::Backend& b) { return b.setRemoteEnable(true); }, "ibsre(16,1)"},
        {[](gpib::Backend& b) { return b.setRemoteEnable(false); }, "ibsre(16,0)"},
        {[](gpib::Backend& b) { return b.interfaceClear(); }, "ibsic(16)"},
        {[](gpib::Backend& b) { return b.goToLocal(); }, "ibloc(16)"},
        // Looked up again, the board is open already.
        {[](gpib::Backend& b) { return b.open(); }, nullptr},
    };
    // The log is not emptied between cases and the expected list grows with it, so an extra call
    // shows in the case that made it, and a late one in the case after.
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call ? c.call : "open again");
        EXPECT_EQ(c.operation(board()), Outcome::done);
        // Opened, the descriptor's EOS goes off; the own address is read before it is set.
        if (c.call && std::string(c.call) == "ibpad(16,7)") expected.push_back("ibask(16,1)");
        if (c.call) expected.push_back(c.call);
        if (c.call && std::string(c.call) == "ibfind(violet)") expected.push_back("ibeos(16,0)");
        EXPECT_EQ(standIn.calls(), expected);
    }
}

// The library's ibpad says nothing of the address before: ibask reads it, the one of
// gpib.conf first.
TEST_P(LinuxGpibBoard, TheOwnAddressComesBackAsThePreviousOne) {
    // The file is written before the backend is made anew, so that the board is opened with pad =
    // 7 in force. A value other than the usual 0 shows that the address is read and not assumed.
    standIn.configure(kit::gpibConfText("\tpad = 7\n"));
    freshBoard();
    // 99 is no bus address, so it cannot pass for an answer. The first call then gives the 7 of
    // the file, the second the 30 that the first one set.
    WORD previous = 99;
    ASSERT_EQ(board().setOwnAddress(30, previous), Outcome::done);
    EXPECT_EQ(previous, 7);
    ASSERT_EQ(board().setOwnAddress(4, previous), Outcome::done);
    EXPECT_EQ(previous, 30);
}

TEST_P(LinuxGpibBoard, TransfersComeBackAsTheLibraryEndedThem) {
    // A second scope of the same model, asked directly and not over the bus, gives the text and
    // the length that the whole read must have.
    sim::Scope reference(*sim::findFamily("kvx910"));
    const std::string reply = kit::messageReply(reference, "ID?");
    // Both begin with untalk (95) and unlisten (63), which clear the addressing before. Then 64
    // makes the board talk and 33 the scope at address 1 listen; 32 and 65 turn the two round.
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
    // The end flag tells of an END that was received: a write has it false although it sends END
    // with its last byte. Reading 4 bytes of a longer reply also leaves it false, as the reply
    // goes on.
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
        freshBoard();
        if (c.asked) {
            ASSERT_EQ(commands(scopeListens).outcome, Outcome::done);
            ASSERT_EQ(write("ID?").outcome, Outcome::done);
        }
        ASSERT_EQ(commands(c.commands).outcome, Outcome::done);
        std::string text;
        // A read count of 0 stands for the write. The three bytes of "ID?" go out, or none do,
        // depending on the addressing of the case.
        gpib::Transfer transfer = c.readCount ? read(text, c.readCount) : write("ID?");
        EXPECT_EQ(transfer.outcome, c.outcome);
        EXPECT_EQ(transfer.count, c.count);
        EXPECT_EQ(transfer.end, c.end);
        if (c.readCount) {
            // For the cases that read nothing the count is 0 and the text must be empty.
            EXPECT_EQ(text, reply.substr(0, c.count));
        }
    }
}

// A command write that succeeds leaves the library's count at 0: all its bytes went.
TEST_P(LinuxGpibBoard, ACommandWriteThatSucceedsSentAllItsBytes) {
    gpib::Transfer transfer = commands({95, 63, 64, 33});
    EXPECT_EQ(transfer.outcome, Outcome::done);
    EXPECT_EQ(transfer.count, 4u);
}

// EDVR puts errno where the count would be: nothing counts as read, and the system's
// reason is said.
TEST_P(LinuxGpibBoard, AReadTheSystemFailsCountsNothingAndSaysTheSystemsReason) {
    struct Case {
        int error;
        const char* said;
    };
    // With EIO the place of the count holds 5, which would look like five bytes read if it were
    // taken at its word. The wording and the numbers are those of Linux.
    const Case cases[] = {
        {EIO, "linux-gpib: ibrd failed: Input/output error (errno 5)"},
        {EPROTO, "linux-gpib: ibrd failed: Protocol error (errno 71)"},
        {ENODEV, "linux-gpib: ibrd failed: No such device (errno 19)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        freshBoard();
        // The query is sent and the scope addressed to talk, so a reply is waiting: the failure
        // comes from the error set for this read and from nothing else.
        ASSERT_EQ(commands({95, 63, 64, 33}).outcome, Outcome::done);
        ASSERT_EQ(write("ID?").outcome, Outcome::done);
        ASSERT_EQ(commands({95, 63, 32, 65}).outcome, Outcome::done);
        // Emptied after the set-up, so that just the two lines of the read remain: first the
        // reason, then the operation as the bus trace shows it.
        gpib::clearTrace();
        standIn.failNextRead(c.error);
        std::string text;
        gpib::Transfer transfer = read(text, 100);
        EXPECT_EQ(transfer.outcome, Outcome::failed);
        EXPECT_EQ(transfer.count, 0u);
        EXPECT_EQ(kit::traceTexts(), (std::vector<std::string>{c.said, "READ \"\" FAILED"}));
    }
}

TEST_P(LinuxGpibBoard, TimeoutAndEndOnWritesAreSetOnlyWhenTheyChange) {
    // Opens the board on the way, which is why ibfind and ibeos come before this ibcmd in the log.
    ASSERT_EQ(commands({95, 63, 64, 33}).outcome, Outcome::done);
    // The first write sets both values, as nothing is known of them yet; the second sets neither.
    // The third changes END alone. The first read moves the timeout from code 13 to 12, and the
    // last write keeps that 12 but has to turn END on again.
    write("ID", true, 10000000);
    write("ID", true, 10000000);
    write("ID", false, 10000000);
    std::string text;
    // The outcomes of these transfers are of no interest here, only the calls they lead to. A read
    // leaves the END setting as it is, since it concerns writes.
    read(text, 10, 3000000);
    read(text, 10, 3000000);
    write("?", true, 3000000);
    std::vector<std::string> calls = standIn.calls();
    // After ibfind, ibeos and ibcmd.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
              (std::vector<std::string>{"ibtmo(16,13)", "ibeot(16,1)", "ibwrt(16,\"ID\")", "ibwrt(16,\"ID\")", "ibeot(16,0)",
                                        "ibwrt(16,\"ID\")", "ibtmo(16,12)", "ibrd(16,10)", "ibrd(16,10)", "ibeot(16,1)",
                                        "ibwrt(16,\"?\")"}));
}

TEST_P(LinuxGpibBoard, ATimeoutBecomesTheShortestCodeThatWaitsAsLong) {
    struct Case {
        DWORD microseconds;
        int code;
    };
    // A time between two codes goes up: 10 microseconds fit code 1, 11 need code 2. Zero has code
    // 0 of its own, and times beyond the longest code get 17. Neighbouring cases must differ in
    // their code, because the timeout is set only on a change: that is why 5 stands between the
    // two cases with 17.
    const Case cases[] = {
        {0, 0}, {10, 1}, {11, 2}, {2000000, 12}, {10000000, 13}, {1000000000, 17}, {5, 1}, {0xFFFFFFFF, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.microseconds);
        std::string text;
        read(text, 1, c.microseconds);
        std::vector<std::string> calls = standIn.calls();
        ASSERT_GE(calls.size(), 2u);
        // The last call is the ibrd, the one before it the ibtmo that this case brought about.
        EXPECT_EQ(calls[calls.size() - 2], "ibtmo(16," + std::to_string(c.code) + ")");
    }
}

TEST_P(LinuxGpibBoard, ACallTheLibraryRefusesFailsAndSaysWhy) {
    WORD previous = 99;
    // Bus addresses end at 30, so ibpad refuses 31. The caller's variable keeps its 99: the
    // address before is handed over only when the change went through.
    EXPECT_EQ(board().setOwnAddress(31, previous), Outcome::failed);
    EXPECT_EQ(previous, 99);
    // The first line shows that the board was opened by this very call, without an open() before
    // it. The reason is given as iberr, since no system call failed here.
    EXPECT_EQ(kit::traceTexts(),
              (std::vector<std::string>{
                  "linux-gpib: board 'violet' open as descriptor 16, its EOS off (ibeos 0): messages end with END alone",
                  "linux-gpib: ibpad failed, iberr 4"}));
}

// Taking the backend away is enough to give the descriptor back: ibonl with 0 comes from the
// backend's end, not from a call the test makes.
TEST_P(LinuxGpibBoard, ABoardGivenUpReleasesItsDescriptor) {
    ASSERT_EQ(board().open(), Outcome::done);
    ASSERT_EQ(gpib::configureBoard(1, "none"), "");
    EXPECT_EQ(standIn.calls(), (std::vector<std::string>{"ibfind(violet)", "ibeos(16,0)", "ibonl(16,0)"}));
}

// The same tests run against a library with the thread status functions and one without, where the
// status has to come from the variables. The function names the two runs after their place in the
// list, so the order of the paths counts.
INSTANTIATE_TEST_SUITE_P(StatusFunctionsOrVariables, LinuxGpibBoard, ::testing::Values(standInPath, plainStandInPath),
                         [](const auto& info) { return info.index == 0 ? "ThreadStatus" : "StatusVariables"; });

// Configures no board in SetUp, unlike LinuxGpibBoard: the tests prepare the configuration file
// and the error of the device first, as these decide how the opening fails.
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

// Each cause in its own words, said once: the board fails every call after it
// without calling the library again, since a failed ibfind costs a descriptor.
TEST_F(LinuxGpibOpening, ABoardThatCannotBeOpenedSaysWhyOnceAndFailsEveryCallWithoutTryingAgain) {
    // A shared library that loads but does not have the GPIB functions, for the case between
    // "cannot be loaded" and "cannot open the board".
    const std::string notALibrary = libraryFolder + "/counter_a.so";
    const std::string conf = standIn.confPath();
    // Built from the path of the real configuration file, so that it names a file that nobody has
    // written.
    const std::string missing = conf + ".missing";
    const std::string byName = "library=" + standInPath + " board=violet";
    // Each hint belongs to one error of the device file: this one to ENOENT, and those below to
    // EACCES, ENXIO and ENOTTY in this order.
    const std::string moduleHint =
        "; the card's kernel module is not loaded, or the board is not configured (load the module, then run "
        "gpib_config)";
    const std::string groupHint = "; the user is not in the group that owns it (add the user to it, then log in again)";
    const std::string minorHint =
        "; the kernel module has no card at this minor number (is the card in, and gpib_config run for it?)";
    const std::string ttyHint =
        "; the file is not a GPIB board's (another driver's device, or a kernel module of another version than the "
        "library)";
    struct Case {
        std::string options;
        std::string conf;    // the configuration file's text; "" for none at all
        int openError;       // what opening /dev/gpib0 gives
        std::string why;     // the trouble line, or how it starts
        size_t finds;        // ibfind calls in the stand-in
    };
    // ibfind is called only for a board given by name and once the library is usable, so a library
    // that does not load and a board given by index both count 0. Without board= the index is the
    // board's own number, hence "board 1" in the last case. The 'pad 5' stands on the fourth line
    // of its file.
    const Case cases[] = {
        {"library=/nonexistent/libgpib.so.0", kit::gpibConfText(), 0,
         "linux-gpib: cannot load /nonexistent/libgpib.so.0: ", 0},
        {"library=" + notALibrary, kit::gpibConfText(), 0, "linux-gpib: " + notALibrary + " has no ibfind", 0},
        {byName, "", 0,
         "linux-gpib: cannot open board 'violet': no board configuration, cannot read " + missing +
             ": No such file or directory (linux-gpib's gpib.conf names the boards; IB_CONFIG names another file)",
         1},
        {byName, "interface {\n\tminor = 0\n\tname = \"violet\"\n\tpad 5\n}\n", 0,
         "linux-gpib: cannot open board 'violet': " + conf + " line 4: 'pad' is not key = value, which the library "
                                                                "cannot read",
         1},
        {"library=" + standInPath + " board=gpib0", kit::gpibConfText(), 0,
         "linux-gpib: cannot open board 'gpib0': no board of that name in " + conf +
             "; it names violet (or give the board's index: linux-gpib:0)",
         1},
        {byName, kit::gpibConfText(), ENOENT,
         "linux-gpib: cannot open board 'violet': /dev/gpib0: No such file or directory (errno 2)" + moduleHint, 1},
        {byName, kit::gpibConfText(), EACCES,
         "linux-gpib: cannot open board 'violet': /dev/gpib0: Permission denied (errno 13)" + groupHint, 1},
        {byName, kit::gpibConfText(), ENXIO,
         "linux-gpib: cannot open board 'violet': /dev/gpib0: No such device or address (errno 6)" + minorHint, 1},
        {byName, kit::gpibConfText(), ENOTTY,
         "linux-gpib: cannot open board 'violet': /dev/gpib0: Inappropriate ioctl for device (errno 25)" + ttyHint,
         1},
        {"library=" + standInPath + " board=0", kit::gpibConfText(), EACCES,
         "linux-gpib: cannot open board 0: /dev/gpib0: Permission denied (errno 13)" + groupHint, 0},
        {"library=" + standInPath, "", 0,
         "linux-gpib: cannot open board 1: cannot read " + missing +
             ": No such file or directory (linux-gpib reads its boards' settings there)",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + " " + std::to_string(c.openError));
        standIn.reset();
        standIn.configure(c.conf);
        setenv("IB_CONFIG", c.conf.empty() ? missing.c_str() : conf.c_str(), 1);
        standIn.setOpenError(c.openError);
        // Configuring succeeds in every case, even with a library that does not exist: the library
        // and the board are first touched when the board is opened below.
        ASSERT_EQ(gpib::configureBoard(1, "linux-gpib " + c.options), "");
        gpib::clearTrace();
        kit::GpibLibrary library;
        ASSERT_TRUE(library.loaded());
        // Zeroed, so that the error bit and the code checked below can only come from the call.
        BYTE status[gpibStatus::size] = {};
        // The first opening goes through the library the drivers use, to show that the failure
        // reaches them as -1 with an error status. The calls after it go to the backend directly.
        EXPECT_EQ(library.entry5(status, "GPIB1"), -1);
        EXPECT_EQ(gpibStatus::statusWord.get(status) & gpibStatusBits::error, gpibStatusBits::error);
        EXPECT_EQ(gpibStatus::errorCode.get(status), gpibErrors::backendFailed);

        const BYTE text[] = "ID?";
        gpib::Transfer transfer = gpib::board(1)->write(text, 3, true, 1000000);
        EXPECT_EQ(transfer.outcome, Outcome::failed);
        EXPECT_EQ(transfer.count, 0u);
        EXPECT_EQ(gpib::board(1)->setRemoteEnable(true), Outcome::failed);

        std::vector<std::string> trace = kit::traceTexts();
        // One line for the reason and one for each of the three failed operations. Had the write
        // or REN tried to open the board again, the reason would stand here more than once.
        ASSERT_EQ(trace.size(), 4u);
        EXPECT_EQ(trace[0].rfind(c.why, 0), 0u) << trace[0];
        // A reason that ends in a blank is a mere beginning: the loader's own words follow it and
        // differ between systems. The other reasons are compared whole.
        if (c.why.back() != ' ') {
            EXPECT_EQ(trace[0], c.why);
        }
        EXPECT_EQ(std::vector<std::string>(trace.begin() + 1, trace.end()),
                  (std::vector<std::string>{"OPEN FAILED", "WRITE \"ID?\" END FAILED", "REN 1 FAILED"}));
        EXPECT_EQ(callsNamed(standIn.calls(), "ibfind").size(), c.finds);
        EXPECT_EQ(size_t(standIn.slotsTaken()), c.finds);
    }
    // The open error and the environment outlast this test, so both are put back to what the tests
    // after it expect.
    standIn.setOpenError(0);
    setenv("IB_CONFIG", conf.c_str(), 1);
}

// An older library passes no reason for a failed ibfind on: the device file says
// what it can.
TEST_F(LinuxGpibOpening, AnOlderLibrarysSilentIbfindIsToldFromTheDeviceFile) {
    StandIn plain{plainStandInPath};
    ASSERT_TRUE(plain.loaded());
    plain.reset();
    plain.setOpenError(EACCES);
    ASSERT_EQ(gpib::configureBoard(1, "linux-gpib board=violet library=" + plainStandInPath), "");
    gpib::clearTrace();
    EXPECT_EQ(gpib::board(1)->open(), Outcome::failed);
    std::vector<std::string> trace = kit::traceTexts();
    ASSERT_FALSE(trace.empty());
    // The device file asked is the one of the machine. Where it exists, what can be said of it
    // depends on that machine, and only the path is compared. Where it does not, the reason is the
    // missing file and not the EACCES set above, which this library does not pass on.
    struct stat facts {};
    const std::string expected = stat("/dev/gpib0", &facts) == 0
                                     ? "linux-gpib: cannot open board 'violet': /dev/gpib0"
                                     : "linux-gpib: cannot open board 'violet': /dev/gpib0: No such file or directory";
    EXPECT_EQ(trace[0].rfind(expected, 0), 0u) << trace[0];
    plain.setOpenError(0);
}

// No board is opened here, so the libraries named need not exist; only the reading of the options
// is tested.
TEST(LinuxGpibOptions, AreCheckedWhenTheBoardIsConfigured) {
    struct Case {
        const char* backend;
        const char* error;
        const char* setup;  // as the board's setup reads back
    };
    // The short form reads back as its long form: "linux-gpib:gpib2" becomes "board=gpib2". A
    // colon with nothing after it is refused just as an empty board= is.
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
        // A refused text has no setup to read back, which the table marks with a null pointer.
        if (c.setup) {
            EXPECT_EQ(gpib::boardSetupText(2), c.setup);
        }
    }
    gpib::resetConfiguration();
}

// The call of the library that a line of the bus trace stands for; a read by its start
// alone, since the trace does not show how much it asked for.
std::string callFor(const std::string& line) {
    // The numbers are read and printed again, so the spacing of the trace does not matter: "CMD
    // 95,63" becomes "ibcmd(0,95 63)".
    if (line.rfind("CMD ", 0) == 0) {
        std::istringstream items(line.substr(4));
        std::string bytes;
        for (std::string item; std::getline(items, item, ',');)
            bytes += (bytes.empty() ? "" : " ") + std::to_string(std::stoi(item));
        return "ibcmd(0," + bytes + ")";
    }
    // Cuts out the message with both its quotes. In WRITE "ID?" END the first quote is at 6 and
    // the last at 10, so 10 - 5 = 5 characters are taken. Searching from the end keeps quotes
    // within the message, and END falls away, as the library sets it by a call of its own.
    if (line.rfind("WRITE ", 0) == 0) return "ibwrt(0," + line.substr(6, line.rfind('"') - 5) + ")";
    if (line.rfind("READ ", 0) == 0) return "ibrd(0,";
    if (line == "IFC") return "ibsic(0)";
    if (line.rfind("REN ", 0) == 0) return "ibsre(0," + line.substr(4) + ")";
    if (line == "LOC") return "ibloc(0)";
    // Equal to no call in the log, so a trace line this function does not know makes the
    // comparison fail and shows itself there.
    return "unknown trace line " + line;
}

// The calls the trace shows, a read by its start alone.
std::vector<std::string> tracedCalls(const std::vector<std::string>& calls) {
    // Calls without a line in the trace, such as ibtmo, ibeot or ibask, are left out; the rest
    // keep their order, which the comparison with the trace relies on.
    std::vector<std::string> traced;
    for (const auto& call : calls) {
        // Cut to the same beginning that callFor gives for a READ line, so that the two lists can
        // be compared item by item.
        if (call.rfind("ibrd(", 0) == 0)
            traced.push_back("ibrd(0,");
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
        // The set-up of the bench comes first, so that the configuration here has the last word on
        // GPIB0. The reset at the end lets the log begin with the first call of the driver.
        kit::ScopeBench::SetUp();
        ASSERT_TRUE(standIn.loaded());
        ASSERT_EQ(gpib::configure("GPIB0 linux-gpib library=" + standInPath), "");
        standIn.reset();
    }

    StandIn standIn{standInPath};
};

TEST_F(LinuxGpibAcquire, APlainChannelComesThroughTheLibraryCallsOfTheDriversOperations) {
    // The answer to the source dialog is laid down beforehand, because the dialog opens and ends
    // within the acquire call.
    user.expectDialog(500, kit::chooseSource(501, "CH1"));
    kit::ScriptScope script(user);
    DWORD result = acquire(firstWaveform());
    // Zero and acquireCancelled are results without a record, so both are ruled out before the low
    // word is used as a memory handle.
    ASSERT_NE(result, 0u);
    ASSERT_NE(result, acquireCancelled);

    std::vector<std::string> calls = standIn.calls();
    // The board by its index, the kvx board's, set up as the driver does it (its EOS off,
    // its own address read before each change), then the first identification query,
    // unaddressing after the write and again before addressing the scope to talk.
    const std::vector<std::string> connection{
        "ibeos(0,0)",       "ibask(0,1)",     "ibpad(0,30)",    "ibask(0,1)",     "ibpad(0,0)",
        "ibrsc(0,1)",       "ibsre(0,1)",     "ibsic(0)",       "ibcmd(0,95 63)", "ibcmd(0,64 33)",
        "ibtmo(0,13)",      "ibeot(0,1)",     "ibwrt(0,\"ID?\")", "ibcmd(0,95 63)", "ibcmd(0,95 63)",
        "ibcmd(0,32 65)",
    };
    // Strictly more, because the call right after the connection is looked at too.
    ASSERT_GT(calls.size(), connection.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + std::ptrdiff_t(connection.size())), connection);
    EXPECT_EQ(calls[connection.size()].rfind("ibrd(0,", 0), 0u) << calls[connection.size()];
    // EOS, timeout and END keep their values over the whole acquisition, so each is set a single
    // time although there are many transfers.
    for (const char* once : {"ibeos", "ibtmo", "ibeot"}) EXPECT_EQ(callsNamed(calls, once).size(), 1u) << once;

    // The trace and the log of the library are two accounts of the same bus traffic and must agree
    // call by call. Lines that begin with "linux-gpib: " are remarks of the backend, not
    // operations, and are skipped.
    std::vector<std::string> fromTrace;
    for (const auto& line : kit::traceTexts())
        if (line.rfind("linux-gpib: ", 0) != 0) fromTrace.push_back(callFor(line));
    EXPECT_EQ(tracedCalls(calls), fromTrace);
    EXPECT_EQ(callsNamed(calls, "ibwrt").back(), "ibwrt(0,\"curve?\")");

    // The low word of the result is the handle of a global memory record. The waveform's handle is
    // read from it while it is locked, and the record itself is freed at the end of the test.
    HGLOBAL created = acquisitionResult::newWaveform.get(GlobalLock(LOWORD(result)));
    GlobalUnlock(LOWORD(result));
    ASSERT_NE(created, 0);
    std::vector<int8_t> levels = sim::curveOf(standIn.scope().settings(), {sim::SourceKind::channel, 0});
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(samplesOf(created), std::vector<LONG>(levels.begin(), levels.end()));
    GlobalFree(LOWORD(result));
}

// The own address of gpib.conf is the board's again after the driver's probe at 30.
TEST_F(LinuxGpibAcquire, TheBoardsOwnAddressIsKeptAcrossAnAcquisition) {
    standIn.configure(kit::gpibConfText("\tpad = 7\n"));
    standIn.reset();
    // Configured again after SetUp did so, because the board has to be opened with the new file in
    // force. With the address 0 of the file as it was, a driver that put back a plain 0 would go
    // unnoticed.
    ASSERT_EQ(gpib::configure("GPIB0 linux-gpib library=" + standInPath), "");
    user.expectDialog(500, kit::chooseSource(501, "CH1"));
    kit::ScriptScope script(user);
    DWORD result = acquire(firstWaveform());
    ASSERT_NE(result, 0u);
    ASSERT_NE(result, acquireCancelled);
    GlobalFree(LOWORD(result));
    // The probe moves the board to 30, and the second call brings back the 7 that was read before.
    // No third change may follow.
    EXPECT_EQ(callsNamed(standIn.calls(), "ibpad"), (std::vector<std::string>{"ibpad(0,30)", "ibpad(0,7)"}));
}

// Where gpib.conf ends reads at a line feed, or sends END with each one, a long curve
// full of line feeds comes in the same bytes and the same reads as without.
TEST_F(LinuxGpibAcquire, TheConfigurationsEosChangesNothingOfALongCurve) {
    // The first setting, without an end of reads, is the measure for the others. 0x8a is the line
    // feed 0x0a with its top bit set, which is the same character where only seven bits are
    // compared.
    const std::vector<std::string> settings = {
        "\tset-reos = no\n",
        "",  // the template's: set-reos with eos 0x0a
        "\tset-xeos = yes\n",
        "\tset-bin = yes\n\tset-xeos = yes\n",
        "\teos = 0x8a\n",
    };
    std::vector<std::string> firstReads;
    for (const std::string& setting : settings) {
        SCOPED_TRACE(setting);
        standIn.configure(kit::gpibConfText(setting));
        standIn.reset();
        ASSERT_EQ(gpib::configure("GPIB0 linux-gpib library=" + standInPath), "");
        // Fetched after the reset in each round, so that the settings changed are those of the
        // scope this round acquires from.
        sim::ScopeSettings& scope = standIn.scope().settings();
        scope.recordLength = 500000;
        // An offset that puts line feeds (level 10) in the curve.
        const sim::Source channel{sim::SourceKind::channel, 0};
        // Tries offsets from 0 to 120 in steps of 5 until more than 100 samples lie on level 10.
        // The search depends on the scope alone and not on the setting, so the rounds arrive at
        // the same curve and their reads can be compared.
        for (int offset = 0; offset <= 120; offset += 5) {
            scope.channels[0].offsetLevels = offset;
            std::vector<int8_t> levels = sim::curveOf(scope, channel);
            if (std::count(levels.begin(), levels.end(), int8_t(10)) > 100) break;
        }
        std::vector<int8_t> levels = sim::curveOf(scope, channel);
        // The search may run out without a match; then the curve would hold too few line feeds to
        // show anything, and the test stops here.
        ASSERT_GT(std::count(levels.begin(), levels.end(), int8_t(10)), 100);

        user.expectDialog(500, kit::chooseSource(501, "CH1"));
        kit::ScriptScope script(user);
        DWORD result = acquire(firstWaveform());
        ASSERT_NE(result, 0u);
        ASSERT_NE(result, acquireCancelled);
        HGLOBAL created = acquisitionResult::newWaveform.get(GlobalLock(LOWORD(result)));
        GlobalUnlock(LOWORD(result));
        EXPECT_EQ(samplesOf(created), std::vector<LONG>(levels.begin(), levels.end()));
        GlobalFree(LOWORD(result));
        // The next round acquires the same channel again, so the waveforms of this one are cleared
        // away first.
        freeAllWaveforms();
        std::vector<std::string> reads = callsNamed(standIn.calls(), "ibrd");
        // The curve holds more than 100 line feeds, so reads that ended at each of them would come
        // to more than this limit.
        EXPECT_LT(reads.size(), 100u);  // not one for each line feed
        if (firstReads.empty()) firstReads = reads;
        // The sizes asked for are part of the logged calls, so equal lists mean equal reads in
        // number, size and order. In the first round the list is compared with itself.
        EXPECT_EQ(reads, firstReads);
        // What follows << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(standIn.scope().errors().empty()) << standIn.scope().errors().front();
    }
}

// GPIB0 behind the stand-in, with a waveform laid out to send.
class LinuxGpibSend : public kit::SendBench {
protected:
    // Leaves GPIB0 as the bench has it: the test configures the board itself, once for each
    // setting of the file.
    void SetUp() override {
        kit::SendBench::SetUp();
        ASSERT_TRUE(standIn.loaded());
    }

    StandIn standIn{standInPath};
};

// A curve block holds line feeds as any other byte: where gpib.conf sends END with
// each one, or ends reads at it, the block still arrives whole.
TEST_F(LinuxGpibSend, ACurveFullOfLineFeedsGoesIntoTheReferenceWhateverTheEos) {
    // A ramp passes through its levels one after the other, level 10 among them, and the check
    // below makes sure that enough samples lie on it. Without line feeds in the block the settings
    // would have nothing to act on.
    const std::vector<LONG> samples = kit::rampOf(15000);
    const std::vector<int8_t> levels = kit::levelsOf(samples);
    ASSERT_GT(std::count(levels.begin(), levels.end(), int8_t(10)), 10);
    for (const std::string setting : {"\tset-reos = no\n", "", "\tset-xeos = yes\n", "\tset-bin = yes\n\tset-xeos = yes\n"}) {
        SCOPED_TRACE(setting);
        standIn.configure(kit::gpibConfText(setting));
        standIn.reset();
        // After the file and the reset, so that the new backend opens its board with the setting
        // of this round.
        ASSERT_EQ(gpib::configure("GPIB0 linux-gpib library=" + standInPath), "");
        lay({.upper = samples});
        // Runs inside send(), so it has to be in place before that call. Enter must end the
        // dialog, since the send goes on only after it.
        user.expectDialog(600, [](win16::DialogSession& dialog) {
            EXPECT_TRUE(dialog.click(506));
            EXPECT_TRUE(dialog.pressEnter());
            EXPECT_TRUE(dialog.ended());
        });
        kit::ScriptScope script(user);
        ASSERT_EQ(send(), 1);
        // Compared as stored in the scope and not as logged by the library: bytes cut off or lost
        // on the way would show here.
        EXPECT_EQ(standIn.scope().settings().references[1].levels, levels);
        EXPECT_TRUE(standIn.scope().errors().empty()) << standIn.scope().errors().front();
    }
}

// The search goes on one character after the last find, so overlapping occurrences count as well:
// "aa" is found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Through the library, by index or by name, the file of the built-in scope byte for
// byte; a board that does not open says why once, in kvx's words alone.
TEST(KvxLinuxGpib, AcquiresThroughTheLibraryTheFileOfTheBuiltInScopeAndFailsCleanlyWithoutIt) {
    namespace fs = std::filesystem;
    StandIn standIn{standInPath};
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path folder = fs::path(::testing::TempDir()) / ("kvx-linux-gpib-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string builtIn = (folder / "built-in.isf").string(), output = (folder / "card.isf").string();
    // The file of the built-in scope is made first, as the measure for the files that come through
    // the library.
    ASSERT_EQ(kit::runKvx("--sim-time virtual acquire CH1 -o " + builtIn).status, 0);
    struct Case {
        std::string bus;
        int status;
        std::vector<std::string> said;
    };
    // The first two cases differ in how the board is named, by index or by name, and must give the
    // same file. The configuration file knows only violet, so gpib0 fails. In the last case the
    // loader's own words are left out of the expected text, as they vary.
    const Case cases[] = {
        {"linux-gpib library=" + standInPath, 0, {"points: 1000\n"}},
        {"linux-gpib:violet library=" + standInPath, 0, {"points: 1000\n"}},
        {"linux-gpib:gpib0 library=" + standInPath,
         1,
         {"GPIB0 linux-gpib: cannot open board 'gpib0': no board of that name in " + standIn.confPath() +
              "; it names violet (or give the board's index: linux-gpib:0)\n",
          "kvx: No KVX91X on GPIB0 address 1"}},
        {"linux-gpib library=/nonexistent/libgpib.so.0",
         1,
         {"GPIB0 linux-gpib: cannot load /nonexistent/libgpib.so.0: ", "GPIB0 OPEN FAILED\n",
          "kvx: No KVX91X on GPIB0 address 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        // The good cases leave their file behind; without this a failing case after them would
        // seem to have written one.
        fs::remove(output);
        kit::CommandRun run = kit::runKvx("--trace --bus '" + c.bus + "' acquire CH1 -o " + output);
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const auto& text : c.said) EXPECT_TRUE(kit::contains(run.output, text)) << text << "\n" << run.output;
        // The library prints its own complaints under this prefix; the user is to see the reason
        // in the words of kvx only.
        EXPECT_FALSE(kit::contains(run.output, "libgpib:")) << run.output;
        // The loop above has already required the reason in the failing cases, so this limit makes
        // it exactly one there.
        EXPECT_LE(occurrences(run.output, "GPIB0 linux-gpib: cannot"), 1u) << run.output;
        EXPECT_EQ(fs::exists(output), c.status == 0);
        if (c.status == 0) {
            // Compared within EXPECT_TRUE, so that a difference does not print two whole files of
            // binary data.
            EXPECT_TRUE(kit::fileText(output) == kit::fileText(builtIn));
        }
    }
    fs::remove_all(folder);
}

}  // namespace
