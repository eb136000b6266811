// The GPIB library as a driver sees it: GPIB.DLL loaded through the platform, its
// entries found by ordinal, every call filling the caller's status block.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "gpib/codes.h"
#include "gpib/config.h"
#include "kit/bus_kit.h"
#include "records/records.h"

namespace {

using namespace gpibCodes;

// These are the whole status words the calls below must return, not masks to test with. A timeout
// carries the error bit as well, and END comes on top of complete.
constexpr WORD complete = gpibStatusBits::complete;
constexpr WORD failed = gpibStatusBits::error;
constexpr WORD timedOut = gpibStatusBits::error | gpibStatusBits::timeout;
constexpr WORD completeWithEnd = gpibStatusBits::complete | gpibStatusBits::end;

// Searches this process's memory map for a slash followed by the name, so a longer name that
// merely ends in it does not count.
bool mapped(const std::string& fileName) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find("/" + fileName) != std::string::npos;
}

class GpibModule : public ::testing::Test {
protected:
    void SetUp() override {
        // Boards 0 and 2 get a backend while 1 and 3 get none, and the cases for missing boards
        // rely on that gap. Board 2 also differs in own address and in its scope's secondary
        // address.
        ASSERT_EQ(gpib::configure("GPIB0 sim scope=kvx910@1\nGPIB2 sim address=3 scope=kvx270@5,3"), "");
        gpib::clearTrace();
        load();
    }

    // Kept apart from SetUp so that a test can drop the library and load it again under the same
    // boards.
    void load() {
        library = std::make_unique<kit::GpibLibrary>();
        ASSERT_TRUE(library->loaded());
    }

    INT16 call(WORD code, INT16 descriptor) { return library->entry2(code, status, descriptor); }
    INT16 set(WORD code, WORD value, INT16 descriptor = 0) { return library->entry3(code, status, descriptor, value); }
    // The bytes are taken by value, which gives the entry a writable buffer that lasts for the
    // call.
    INT16 commands(std::vector<BYTE> bytes, INT16 descriptor = 0) {
        return library->entry4(sendCommandBytes, status, descriptor, bytes.data(), DWORD(bytes.size()));
    }
    INT16 write(std::string text, INT16 descriptor = 0) {
        return library->entry4(writeBytes, status, descriptor, text.data(), DWORD(text.size()));
    }
    INT16 read(DWORD count, INT16 descriptor = 0) {
        // The buffer has its full size before the call because the entry writes straight into it.
        // Afterwards it shrinks to the count in the status block, and the minimum keeps a wrong
        // count from growing it.
        replyBuffer.assign(count, '\0');
        INT16 result = library->entry4(readBytes, status, descriptor, replyBuffer.data(), count);
        replyBuffer.resize(std::min<DWORD>(count, gpibStatus::byteCount.get(status)));
        return result;
    }
    INT16 findBoard(const char* name) { return library->entry5(status, name); }

    WORD statusWord() const { return gpibStatus::statusWord.get(status); }
    WORD errorCode() const { return gpibStatus::errorCode.get(status); }
    DWORD byteCount() const { return gpibStatus::byteCount.get(status); }

    // The board at own address 0 talks and primary 1 listens, or the other way round.
    void scopeListens() { commands({95, 63, 64, 33}); }
    // Untalk (95) and unlisten (63) come first so that no earlier addressing remains. Then 32 + 0
    // makes the board listen and 64 + 1 makes the scope talk.
    void scopeTalks() { commands({95, 63, 32, 65}); }

    std::unique_ptr<kit::GpibLibrary> library;
    // Shared by the helpers above: each call passes this same block, so the accessors describe the
    // latest call and have to be read before the next one.
    BYTE status[gpibStatus::size] = {};
    std::string replyBuffer;
};

TEST_F(GpibModule, EveryCallFillsTheWholeStatusBlock) {
    kit::VirtualClock clock;
    struct Step {
        const char* what;
        std::function<INT16()> call;
        WORD statusWord;
        WORD errorCode;
        DWORD count;
    };
    // The steps run in order on one bus and lean on each other. A setting that succeeds returns
    // its previous value in the error code field: the timeout step sees 13, the code in force
    // until then. The 20-byte identification reply is split 5 + 15, and the step after that finds
    // nothing left.
    const Step steps[] = {
        {"own address 30, previous 0", [&] { return set(setPrimaryAddress, 30); }, complete, 0, 0},
        {"own address back, previous 30", [&] { return set(setPrimaryAddress, 0); }, complete, 30, 0},
        {"own address 31", [&] { return set(setPrimaryAddress, 31); }, failed, gpibErrors::badArgument, 0},
        {"timeout 1 s, previous 10 s", [&] { return set(setTimeout, 11); }, complete, 13, 0},
        {"timeout code 18", [&] { return set(setTimeout, 18); }, failed, gpibErrors::badArgument, 0},
        {"controller", [&] { return set(setControllerMode, 1); }, complete, 0, 0},
        {"remote enable", [&] { return set(setRemoteEnable, 1); }, complete, 0, 0},
        {"END on write, previous on", [&] { return set(setEndOnWrite, 1); }, complete, 1, 0},
        {"interface clear", [&] { return call(interfaceClear, 0); }, complete, 0, 0},
        {"scope to listen",
         [&] {
             return commands({95, 63, 64, 33});
         },
         complete, 0, 4},
        {"query", [&] { return write("ID?"); }, complete, 0, 3},
        {"scope to talk",
         [&] {
             return commands({95, 63, 32, 65});
         },
         complete, 0, 4},
        {"read nothing", [&] { return read(0); }, complete, 0, 0},
        {"read part of the reply", [&] { return read(5); }, complete, 0, 5},
        {"read the rest, up to END", [&] { return read(100); }, completeWithEnd, 0, 15},
        {"read when nothing is left", [&] { return read(100); }, timedOut, gpibErrors::timedOut, 0},
        {"board to local", [&] { return call(boardGoToLocal, 0); }, complete, 0, 0},
        {"write without a listener",
         [&] {
             // The board has its talk address but no listen address follows, so nobody could
             // accept the bytes.
             commands({95, 63, 64});
             return write("ID?");
         },
         failed, gpibErrors::noListener, 0},
        {"write while the board does not talk",
         [&] {
             // Here the scope listens, but untalk took the board's talk address away and 64 is not
             // sent again.
             commands({95, 63, 33});
             return write("ID?");
         },
         failed, gpibErrors::notAddressed, 0},
        {"unknown code of entry 2", [&] { return call(99, 0); }, failed, gpibErrors::badArgument, 0},
        {"unknown code of entry 3", [&] { return set(99, 1); }, failed, gpibErrors::badArgument, 0},
        {"unknown code of entry 4", [&] { return library->entry4(99, status, 0, nullptr, 0); }, failed,
         gpibErrors::badArgument, 0},
        {"board without a backend", [&] { return call(interfaceClear, 1); }, failed, gpibErrors::noBoard, 0},
        {"descriptor -1", [&] { return read(10, -1); }, failed, gpibErrors::noBoard, 0},
        {"descriptor 4", [&] { return set(setTimeout, 13, 4); }, failed, gpibErrors::noBoard, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The block is filled with a pattern before the step, so a field the call leaves untouched
        // shows up as 0xA5A5 or the like instead of passing with an old value.
        std::fill(std::begin(status), std::end(status), BYTE(0xA5));
        INT16 result = step.call();
        // The return value repeats the status word, taken as a signed number.
        EXPECT_EQ(result, INT16(step.statusWord));
        EXPECT_EQ(statusWord(), step.statusWord);
        EXPECT_EQ(errorCode(), step.errorCode);
        EXPECT_EQ(gpibStatus::shortCount.get(status), WORD(step.count));
        EXPECT_EQ(byteCount(), step.count);
    }
}

// Without a configuration before it: a transfer that is the first use of the boards
// in the process sets up the default ones and goes to GPIB0.
TEST(GpibModuleFirstUse, ATransferAsTheFirstCallFindsTheDefaultBoard) {
    // A plain TEST without the fixture, whose SetUp would configure the boards first.
    kit::GpibLibrary library;
    ASSERT_TRUE(library.loaded());
    BYTE status[gpibStatus::size] = {};
    BYTE bytes[] = {95, 63};
    EXPECT_EQ(library.entry4(sendCommandBytes, status, 0, bytes, DWORD(std::size(bytes))), INT16(complete));
    EXPECT_EQ(gpibStatus::byteCount.get(status), 2u);
    EXPECT_EQ(library.entry4(sendCommandBytes, status, 1, bytes, DWORD(std::size(bytes))), INT16(failed));
    EXPECT_EQ(gpibStatus::errorCode.get(status), gpibErrors::noBoard);
    std::vector<gpib::TraceEntry> entries = gpib::traceEntries();
    ASSERT_FALSE(entries.empty());
    // The newest entry is still the GPIB0 transfer, so the refused call on descriptor 1 left no
    // trace line after it.
    EXPECT_EQ(gpib::traceLine(entries.back()), "GPIB0 CMD 95 UNT, 63 UNL");
}

TEST_F(GpibModule, FindBoardGivesTheDescriptorOfABoardWithABackend) {
    struct Case {
        const char* name;
        INT16 descriptor;
        WORD statusWord;
    };
    // The lower-case name shows that case does not matter. Boards without a backend, a number past
    // the last board, a name without a number, an empty name and a null pointer all give -1.
    const Case cases[] = {{"GPIB0", 0, complete}, {"gpib2", 2, complete}, {"GPIB1", -1, failed}, {"GPIB3", -1, failed},
                          {"GPIB4", -1, failed},  {"GPIB", -1, failed},   {"", -1, failed},      {nullptr, -1, failed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "no name");
        std::fill(std::begin(status), std::end(status), BYTE(0xA5));
        EXPECT_EQ(findBoard(c.name), c.descriptor);
        EXPECT_EQ(statusWord(), c.statusWord);
        EXPECT_EQ(errorCode(), c.descriptor < 0 ? gpibErrors::noBoard : 0);
        EXPECT_EQ(byteCount(), 0u);
    }
}

TEST_F(GpibModule, AReadThatNobodyTalksForWaitsTheTimeoutOnTheClock) {
    struct Case {
        WORD code;
        DWORD milliseconds;
    };
    // Codes 1, 4 and 5 show as one millisecond, the smallest step GetTickCount can tell. Code 0
    // does not wait at all, yet still ends as a timeout. From 11 to 13 the time grows tenfold.
    const Case cases[] = {{0, 0},    {1, 1},     {4, 1},      {5, 1},       {6, 3},
                          {10, 300}, {11, 1000}, {13, 10000}, {16, 300000}, {17, 1000000}};
    kit::VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        set(setTimeout, c.code);
        // The board listens but no talk address is given, so no byte can come and the read has to
        // run into its timeout.
        commands({95, 63, 32});
        DWORD before = GetTickCount();
        EXPECT_EQ(read(10), INT16(timedOut));
        EXPECT_EQ(GetTickCount() - before, c.milliseconds);
        EXPECT_EQ(errorCode(), gpibErrors::timedOut);
    }
}

TEST_F(GpibModule, TheDefaultTimeoutIsTenSeconds) {
    kit::VirtualClock clock;
    scopeTalks();  // a talker with nothing to say
    DWORD before = GetTickCount();
    EXPECT_EQ(read(10), INT16(timedOut));
    EXPECT_EQ(GetTickCount() - before, 10000u);
}

TEST_F(GpibModule, AWriteWithoutListenerFailsAtOnceAndARefusedOneTimesOut) {
    kit::VirtualClock clock;
    commands({95, 63, 64, 34});  // nobody at primary address 2
    // Taken once for both writes: the difference is 0 after the first and exactly 10000 after the
    // second, so the whole wait belongs to the refused message.
    DWORD before = GetTickCount();
    EXPECT_EQ(write("ID?"), INT16(failed));
    EXPECT_EQ(errorCode(), gpibErrors::noListener);
    EXPECT_EQ(GetTickCount() - before, 0u);

    sim::scopeAt(0, {1, sim::noSecondary})->faults().refuseMessage = 1;
    scopeListens();
    EXPECT_EQ(write("ID?"), INT16(timedOut));
    EXPECT_EQ(byteCount(), 0u);
    EXPECT_EQ(GetTickCount() - before, 10000u);
}

TEST_F(GpibModule, ATalkerThatStopsEarlyTimesOutWithTheBytesItGave) {
    kit::VirtualClock clock;
    // The scope stops after four bytes of its reply. They are delivered along with the timeout,
    // and the next read gets the other 16 with END, without a new query or addressing.
    sim::scopeAt(0, {1, sim::noSecondary})->faults().shortReadAfter = 4;
    scopeListens();
    write("ID?");
    scopeTalks();
    DWORD before = GetTickCount();
    EXPECT_EQ(read(100), INT16(timedOut));
    EXPECT_EQ(GetTickCount() - before, 10000u);
    EXPECT_EQ(byteCount(), 4u);
    EXPECT_EQ(replyBuffer, "ID O");
    EXPECT_EQ(read(100), INT16(completeWithEnd));
    EXPECT_EQ(replyBuffer, "RN/KVX 910,V1.2\n");
}

TEST_F(GpibModule, WithoutEndOnWriteAMessageSpansWrites) {
    kit::VirtualClock clock;
    set(setEndOnWrite, 0);
    scopeListens();
    write("ID?");
    scopeTalks();
    EXPECT_EQ(read(100), INT16(timedOut));  // the scope still waits for the rest

    set(setEndOnWrite, 1);
    scopeListens();
    // The line feed, sent with END, completes the "ID?" of the earlier write, so the scope answers
    // a query that came in two writes.
    write("\n");
    scopeTalks();
    EXPECT_EQ(read(100), INT16(completeWithEnd));
    EXPECT_EQ(replyBuffer, "ID ORN/KVX 910,V1.2\n");
}

TEST_F(GpibModule, SecondaryAddressesAndOwnAddressesAreThoseOfTheBoard) {
    // GPIB2's board sits at 3, its scope at primary 5, secondary 3.
    ASSERT_EQ(findBoard("GPIB2"), 2);
    // 64 + 3 is the board's own talk address, 37 is 32 + 5 for the scope to listen, and 99 is 96 +
    // 3, its secondary address.
    commands({95, 63, 64 + 3, 37, 99}, 2);
    EXPECT_EQ(write("ID?", 2), INT16(complete));
    commands({95, 63, 32 + 3, 69, 99}, 2);
    EXPECT_EQ(read(100, 2), INT16(completeWithEnd));
    EXPECT_EQ(replyBuffer, "ID ORN/KVX 270,V1.2\n");
    EXPECT_EQ(set(setPrimaryAddress, 3, 2), INT16(complete));
    // The previous own address is 3 although no call has set it: it comes from the address option
    // of the configuration.
    EXPECT_EQ(errorCode(), 3);
}

TEST_F(GpibModule, ExportsTheFiveEntriesByOrdinal) {
    EXPECT_EQ(win16::moduleInfo(library->instance)->moduleName, "GPIB");
    for (WORD ordinal : {2, 3, 4, 5, 58})
        EXPECT_NE(GetProcAddress(library->instance, MAKEINTRESOURCE(ordinal)), 0u) << ordinal;
    // The neighbours of the exported ordinals must stay unresolved, so an extra or shifted export
    // is noticed.
    for (WORD ordinal : {1, 6, 7, 8, 9, 57, 59})
        EXPECT_EQ(GetProcAddress(library->instance, MAKEINTRESOURCE(ordinal)), 0u) << ordinal;
    EXPECT_EQ(library->entry58(), 0);
}

TEST_F(GpibModule, ItsOwnSettingsStartAfreshAtTheNextLoadWhileTheBusKeepsItsState) {
    kit::VirtualClock clock;
    set(setTimeout, 17);
    set(setEndOnWrite, 0);
    set(setPrimaryAddress, 5);
    commands({95, 63, 64 + 5, 33});
    write("allocate:waveform:REF1 500\n");  // the line feed does not end the message
    set(setEndOnWrite, 1);
    // Sent with END, this closes the message begun above. With headers off the later query answers
    // a bare "500".
    write(";:header off");

    library.reset();
    // The file must really be unmapped here. Were it still loaded, the next load would find the
    // old settings and the checks below would mean nothing.
    EXPECT_FALSE(mapped("gpib.so"));
    load();

    gpib::clearTrace();
    // The own address is not set again after the load, yet 64 + 5 still makes the board talk,
    // because the address belongs to the bus.
    commands({95, 63, 64 + 5, 33});
    write("allocate:waveform:REF1?");
    // END on a write without any setting call shows that END on write is on again, though it was
    // off for part of the time before.
    EXPECT_EQ(kit::traceTexts().back(), "WRITE \"allocate:waveform:REF1?\" END");
    commands({95, 63, 32 + 5, 65});
    EXPECT_EQ(read(100), INT16(completeWithEnd));
    EXPECT_EQ(replyBuffer, "500\n");

    commands({95, 63});
    DWORD before = GetTickCount();
    commands({32 + 5});
    read(10);
    // Ten seconds is the default, so the 1000 seconds of code 17 went with the old load.
    EXPECT_EQ(GetTickCount() - before, 10000u);
    set(setPrimaryAddress, 0);
    EXPECT_EQ(errorCode(), 5);
}

}  // namespace
