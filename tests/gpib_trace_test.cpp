// The trace of what crossed the buses: kept for the whole process, readable and
// clearable by tests, and written to a stream as it happens.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "gpib/config.h"
#include "kit/bus_kit.h"
#include "records/records.h"

namespace {

using namespace gpibCodes;

// Drives a simulated two-board GPIB setup through the library's numbered entry points and compares
// what the trace recorded with expected text. The helpers commands, write and read each pass a
// buffer to entry4 with the shared status array, board 0 unless told otherwise. The trace belongs
// to the process rather than to the fixture, so SetUp configures the boards, checks that the
// library loaded and clears the trace last, and each test counts from zero.
class BusTrace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(gpib::configure("GPIB0 sim scope=kvx910@1\nGPIB1 sim scope=kvx950@4"), "");
        ASSERT_TRUE(library->loaded());
        gpib::clearTrace();
    }

    void commands(std::vector<BYTE> bytes, INT16 descriptor = 0) {
        library->entry4(sendCommandBytes, status, descriptor, bytes.data(), DWORD(bytes.size()));
    }
    void write(std::string text, INT16 descriptor = 0) {
        library->entry4(writeBytes, status, descriptor, text.data(), DWORD(text.size()));
    }
    void read(DWORD count, INT16 descriptor = 0) {
        std::string buffer(count, '\0');
        library->entry4(readBytes, status, descriptor, buffer.data(), count);
    }

    // Declared before the library, so it is built first and destroyed after it.
    kit::VirtualClock clock;
    std::unique_ptr<kit::GpibLibrary> library = std::make_unique<kit::GpibLibrary>();
    BYTE status[gpibStatus::size] = {};
};

TEST_F(BusTrace, ShowsCommandsWithTheirMeaningDataAndReplies) {
    library->entry3(setRemoteEnable, status, 0, 1);
    library->entry2(interfaceClear, status, 0);
    commands({95, 63, 64, 33});
    write("ID?");
    commands({95, 63, 32, 65});
    // Five bytes take only "ID OR", so no END is shown; the next read gets the rest with END, and
    // the third finds no reply, times out and adds event 420.
    read(5);
    read(100);
    read(100);
    // Listen addresses are 32 plus the address: 34 addresses 2, where no scope is configured,
    // hence NO LISTENER.
    commands({95, 63, 64, 34});
    write("ID?");
    commands({95, 63, 64, 33, 1});
    library->entry2(boardGoToLocal, status, 0);
    // Adds no entry itself, but the last write is then shown without END.
    library->entry3(setEndOnWrite, status, 0, 0);
    commands({95, 63, 64, 33});
    write("\"a\\b\"\r\x01");

    const std::vector<std::string> expected{
        "REN 1",
        "IFC",
        "CMD 95 UNT, 63 UNL, 64 TAD0, 33 LAD1",
        "WRITE \"ID?\" END",
        "CMD 95 UNT, 63 UNL, 32 LAD0, 65 TAD1",
        "READ \"ID OR\"",
        "READ \"N/KVX 910,V1.2\\n\" END",
        "READ \"\" TIMEOUT",
        "EVENT 1: 420,\"Query UNTERMINATED; a read with no reply to give\"",
        "CMD 95 UNT, 63 UNL, 64 TAD0, 34 LAD2",
        "WRITE \"ID?\" END NO LISTENER",
        "CMD 95 UNT, 63 UNL, 64 TAD0, 33 LAD1, 1 GTL",
        "LOC",
        "CMD 95 UNT, 63 UNL, 64 TAD0, 33 LAD1",
        "WRITE \"\\\"a\\\\b\\\"\\r\\x01\"",
    };
    EXPECT_EQ(kit::traceTexts(), expected);
}

TEST_F(BusTrace, EntriesKnowTheirBoardAndLongDataIsCut) {
    commands({95, 63, 64, 36}, 1);
    write(std::string(15000, 'x'), 1);
    std::vector<gpib::TraceEntry> entries = gpib::traceEntries();
    // The command, the write and the scope's error event.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].board, 1);
    EXPECT_EQ(gpib::traceLine(entries[0]), "GPIB1 CMD 95 UNT, 63 UNL, 64 TAD0, 36 LAD4");
    // The quoted text stops at 48 characters, while the byte count still gives the full 15000.
    EXPECT_EQ(entries[1].text, "WRITE \"" + std::string(48, 'x') + "...\" (15000 bytes) END");
    // The scope at 4 knows no such header, and names it by its start.
    EXPECT_EQ(entries[2].text, "EVENT 4: 113,\"Undefined header; " + std::string(40, 'x') + "...\"");
}

TEST_F(BusTrace, ClearingEmptiesIt) {
    commands({95, 63});
    // Two command bytes sent in one call make one entry.
    ASSERT_EQ(gpib::traceEntries().size(), 1u);
    gpib::clearTrace();
    EXPECT_TRUE(gpib::traceEntries().empty());
}

TEST_F(BusTrace, SwitchedOffItRecordsNothingWhileTheBusStillWorks) {
    gpib::setTracing(false);
    commands({95, 63, 64, 33});
    write("ID?");
    gpib::setTracing(true);
    EXPECT_TRUE(gpib::traceEntries().empty());
    // A clear error bit shows the untraced write went through.
    EXPECT_EQ(gpibStatus::statusWord.get(status) & gpibError, 0);
    commands({95, 63});
    EXPECT_EQ(gpib::traceEntries().size(), 1u);
}

TEST_F(BusTrace, AStreamGetsEachLineAsItHappens) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    gpib::traceTo(stream);
    commands({95, 63});
    // Taken before the next command, so it must equal the first line's length, 25 bytes.
    long afterOne = std::ftell(stream);
    commands({64, 33}, 1);
    // Detached before fclose; the command that follows reaches only the in-memory trace, giving
    // three entries but two lines.
    gpib::traceTo(nullptr);
    commands({95});

    std::rewind(stream);
    char text[200] = {};
    size_t length = std::fread(text, 1, sizeof text - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(text, length), "GPIB0 CMD 95 UNT, 63 UNL\nGPIB1 CMD 64 TAD0, 33 LAD1\n");
    EXPECT_EQ(afterOne, long(std::string("GPIB0 CMD 95 UNT, 63 UNL\n").size()));
    EXPECT_EQ(gpib::traceEntries().size(), 3u);
}

TEST_F(BusTrace, OutlivesTheLibrary) {
    commands({95});
    // The helpers dereference this pointer, so none may be called after the reset.
    library.reset();
    EXPECT_EQ(kit::traceTexts(), std::vector<std::string>{"CMD 95 UNT"});
}

}  // namespace
