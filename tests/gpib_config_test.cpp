// The configuration of the boards: its text format, the file the environment names,
// the calls for tests, and the built-in default.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "gpib/backend_kinds.h"
#include "gpib/boards.h"
#include "gpib/config.h"
#include "kit/bus_kit.h"
#include "sim/backend.h"

namespace {

using sim::noSecondary;

// Boards, default model and environment variable belong to the process, so each test here starts
// and ends with the variable unset and kvx910 as the default model. SetUp leaves the boards
// themselves alone: a test configures or resets before it looks at one.
class BoardConfiguration : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("KVX_GPIB_CONFIG");
        sim::setDefaultModel("kvx910");
    }
    // The variable and the model are put back before the reset, which reads both. In the other
    // order a variable naming a file the test has removed would make the reset fail and leave the
    // next test without boards.
    void TearDown() override {
        unsetenv("KVX_GPIB_CONFIG");
        sim::setDefaultModel("kvx910");
        gpib::resetConfiguration();
    }

    // One path per process: a second call in a test overwrites the first file. The stream is a
    // temporary, closed at the end of its statement, so the text is in the file before the path is
    // returned.
    std::string writeFile(const std::string& text) {
        std::string path = ::testing::TempDir() + "boards-" + std::to_string(::getpid()) + ".cfg";
        std::ofstream(path) << text;
        return path;
    }
};

// Gives "" where the address has no scope, which lets a table expect an empty place the same way
// as a model.
std::string modelAt(int board, sim::BusAddress address) {
    sim::Scope* scope = sim::scopeAt(board, address);
    return scope ? scope->family().model : "";
}

TEST_F(BoardConfiguration, GoodConfigurationsSetTheBoardsUp) {
    struct Case {
        const char* text;
        bool boards[gpib::boardCount];
        int board;
        sim::BusAddress address;
        const char* model;
        WORD ownAddress;
    };
    // The own address is 0 unless address= sets it, wherever that option stands among the scopes.
    // Two scopes may share primary address 4 as long as their secondaries, here 2 and 1, differ.
    const Case cases[] = {
        {"GPIB0 sim scope=kvx910@1", {true, false, false, false}, 0, {1, noSecondary}, "kvx910", 0},
        {"# the bench\n\n  gpib1   sim address=3 scope=kvx950@7,2   # two boards\nGPIB2 none\nGPIB3 sim\n",
         {false, true, false, true},
         1,
         {7, 2},
         "kvx950",
         3},
        {"GPIB2 sim scope=kvx230@4,2 scope=kvx940@4,1", {false, false, true, false}, 2, {4, 2}, "kvx230", 0},
        {"GPIB3 sim scope=kvx250@30 address=29", {false, false, false, true}, 3, {30, noSecondary}, "kvx250", 29},
        {"", {false, false, false, false}, 0, {1, noSecondary}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text replaces the whole configuration: the second case sets board 1 up, and the
        // third, which has no line for it, expects it gone.
        ASSERT_EQ(gpib::configure(c.text), "");
        EXPECT_EQ(gpib::configurationError(), "");
        for (int i = 0; i < gpib::boardCount; ++i) EXPECT_EQ(gpib::board(i) != nullptr, c.boards[i]) << i;
        EXPECT_EQ(modelAt(c.board, c.address), c.model);
        EXPECT_EQ(sim::bus(c.board).ownAddress(), c.ownAddress);
    }
}

TEST_F(BoardConfiguration, ABadLineIsNamedAndChangesNothing) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"GPIB7 sim", "line 1: unknown board 'GPIB7'"},
        {"GPIB0 sim\n# again\nGPIB0 none", "line 3: GPIB0 has a line already"},
        {"\nGPIB1", "line 2: no backend"},
        {"GPIB0 serial port=/dev/ttyUSB0", "line 1: unknown backend 'serial'"},
        {"GPIB0 sim scope", "line 1: 'scope' is not key=value"},
        {"GPIB0 sim =kvx910@1", "line 1: '=kvx910@1' is not key=value"},
        {"GPIB0 sim speed=fast", "line 1: unknown option 'speed' for sim"},
        {"GPIB0 sim address=31", "line 1: address=31 is not 0..30"},
        {"GPIB0 sim scope=kvx999@1", "line 1: unknown model 'kvx999'"},
        {"GPIB0 sim scope=kvx910", "line 1: scope=kvx910 is not MODEL@ADDRESS"},
        {"GPIB0 sim scope=kvx910@x", "line 1: scope address 'x' is not P or P,S with 0..30"},
        {"GPIB0 sim scope=kvx910@1,31", "line 1: scope address '1,31' is not P or P,S with 0..30"},
        {"GPIB0 sim scope=kvx910@0", "line 1: a scope at the board's own address 0"},
        {"GPIB0 sim scope=kvx910@1 scope=kvx270@1,4", "line 1: two scopes at address 1"},
        {"GPIB0 sim scope=kvx910@1,4 scope=kvx270@1,4", "line 1: two scopes at address 1"},
        {"GPIB0 none scope=kvx910@1", "line 1: unknown option 'scope' for none"},
    };
    // This scope is the mark that nothing changed. After each refused text it must still be at
    // address 9, also where a good line came before the bad one, as in "GPIB0 sim" followed by a
    // second GPIB0 line.
    ASSERT_EQ(gpib::configure("GPIB0 sim scope=kvx920@9"), "");
    for (const Case& c : cases) {
        EXPECT_EQ(gpib::configure(c.text), c.error) << c.text;
        EXPECT_EQ(gpib::configurationError(), c.error);
        EXPECT_EQ(modelAt(0, {9, noSecondary}), "kvx920");
    }
}

TEST_F(BoardConfiguration, ConfiguringOneBoardLeavesTheOthersAsTheyAre) {
    ASSERT_EQ(gpib::configure("GPIB0 sim scope=kvx910@1"), "");
    sim::Scope* first = sim::scopeAt(0, {1, noSecondary});
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(gpib::configureBoard(1, "sim scope=kvx920@5"), "");
    // The pointers are compared, since a scope built anew would be of the same model and modelAt
    // could not tell the two apart.
    EXPECT_EQ(sim::scopeAt(0, {1, noSecondary}), first);
    EXPECT_EQ(modelAt(1, {5, noSecondary}), "kvx920");

    EXPECT_EQ(gpib::configureBoard(1, "sim scope=kvx920@0"), "a scope at the board's own address 0");
    EXPECT_EQ(modelAt(1, {5, noSecondary}), "kvx920");
    EXPECT_EQ(gpib::configureBoard(4, "none"), "no board 4");
    ASSERT_EQ(gpib::configureBoard(1, "none"), "");
    EXPECT_EQ(gpib::board(1), nullptr);
    EXPECT_EQ(sim::bus(1).deviceAt({5, noSecondary}), nullptr);  // the bus given up is empty
}

TEST_F(BoardConfiguration, ReconfiguringABoardGivesItFreshScopes) {
    ASSERT_EQ(gpib::configure("GPIB0 sim scope=kvx910@1"), "");
    // Turns the header off, so that a scope carried over into the second configuration would be
    // found out: a fresh one answers that its header is on.
    kit::messageReply(*sim::scopeAt(0, {1, noSecondary}), "header off");
    ASSERT_EQ(gpib::configure("GPIB0 sim scope=kvx910@1"), "");
    EXPECT_EQ(kit::messageReply(*sim::scopeAt(0, {1, noSecondary}), "header?"), "HEADER 1\n");
}

TEST_F(BoardConfiguration, TheDefaultIsOneScopeOfTheDefaultModelAtAddressOne) {
    ASSERT_EQ(gpib::resetConfiguration(), "");
    EXPECT_EQ(modelAt(0, {1, noSecondary}), "kvx910");
    EXPECT_EQ(gpib::board(1), nullptr);

    EXPECT_FALSE(sim::setDefaultModel("kvx999"));
    EXPECT_TRUE(sim::setDefaultModel("kvx270"));
    // The built-in text follows the new default model at once, while the board already set up
    // keeps its kvx910 until a reset reads that text.
    EXPECT_EQ(gpib::builtInConfiguration(), "GPIB0 sim scope=kvx270@1");
    EXPECT_EQ(modelAt(0, {1, noSecondary}), "kvx910");  // until the next reset
    ASSERT_EQ(gpib::resetConfiguration(), "");
    EXPECT_EQ(modelAt(0, {1, noSecondary}), "kvx270");
}

TEST_F(BoardConfiguration, TheEnvironmentNamesTheDefaultFile) {
    std::string path = writeFile("# from the environment\nGPIB3 sim scope=kvx940@12\n");
    setenv("KVX_GPIB_CONFIG", path.c_str(), 1);
    ASSERT_EQ(gpib::resetConfiguration(), "");
    EXPECT_EQ(gpib::board(0), nullptr);
    EXPECT_EQ(modelAt(3, {12, noSecondary}), "kvx940");

    // The first line is good and the second bad. Unlike a refused configure, a failed reset keeps
    // nothing: the kvx940 of the earlier file is gone, and GPIB3 of the good line is not set up
    // either.
    std::ofstream(path) << "GPIB3 sim\nGPIB0 sim scope=kvx950\n";
    EXPECT_EQ(gpib::resetConfiguration(), path + ": line 2: scope=kvx950 is not MODEL@ADDRESS");
    for (int i = 0; i < gpib::boardCount; ++i) EXPECT_EQ(gpib::board(i), nullptr);
    EXPECT_EQ(gpib::configurationError(), path + ": line 2: scope=kvx950 is not MODEL@ADDRESS");

    setenv("KVX_GPIB_CONFIG", "/no/such/file.cfg", 1);
    EXPECT_EQ(gpib::resetConfiguration(), "cannot read /no/such/file.cfg: no such file");
    std::remove(path.c_str());
}

TEST_F(BoardConfiguration, AFileConfiguresLikeItsText) {
    std::string path = writeFile("GPIB1 sim scope=kvx230@2\n");
    ASSERT_EQ(gpib::configureFile(path), "");
    EXPECT_EQ(modelAt(1, {2, noSecondary}), "kvx230");
    std::remove(path.c_str());
}

// A file from outside is read only when it is a regular file of a sane size, its
// lines are bounded, and what it holds is shown escaped in the error.
TEST_F(BoardConfiguration, WhatIsNotASaneFileIsAnErrorThatNamesIt) {
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so the kind
    // of file has to be known before it is read. mkfifo fails on a path that exists, hence the
    // removal at the end.
    const std::string fifo = ::testing::TempDir() + "boards-fifo-" + std::to_string(::getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The second line is 5002 characters long. It is a comment, and the limit of 4096 holds for it
    // all the same.
    std::string longLine = writeFile("GPIB0 sim\n# " + std::string(5000, 'x') + "\n");
    struct Case {
        std::string path;
        std::string error;
    };
    // /dev/zero has no end, so a reader that went by the content alone would not come back from
    // it.
    const Case cases[] = {
        {fifo, "will not read " + fifo + ": it is a FIFO, not a regular file"},
        {"/dev/zero", "will not read /dev/zero: it is a device, not a regular file"},
        {longLine, longLine + ": line 2: longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gpib::configureFile(c.path), c.error);
        EXPECT_EQ(gpib::configurationError(), c.error);
    }
    // Written to the same path as the long line, whose cases are done by now; removing longLine
    // below removes this file too.
    std::string escape = writeFile("GPIB0 \x1b]0;title\x07\n");
    // Each control byte is shown as four printable characters, a backslash, an x and two hex
    // digits, so that the message cannot steer the terminal it is printed on.
    EXPECT_EQ(gpib::configureFile(escape), escape + ": line 1: unknown backend '\\x1b]0;title\\x07'");
    std::remove(fifo.c_str());
    std::remove(longLine.c_str());
}

// A backend brings its kind and its reading of the options; the configuration hands
// it the text after its name, the short form's value as its main option first.
class LoopBackend final : public gpib::Backend {
public:
    gpib::Transfer sendCommands(const BYTE*, DWORD count) override { return {gpib::Outcome::done, count}; }
    gpib::Transfer write(const BYTE*, DWORD count, bool, DWORD) override { return {gpib::Outcome::done, count}; }
    // Nothing ever arrives on this backend; writes and commands, in contrast, report all their
    // bytes as gone.
    gpib::Transfer read(BYTE*, DWORD, DWORD) override { return {gpib::Outcome::timeout}; }
    gpib::Outcome setOwnAddress(WORD, WORD& previous) override {
        previous = 0;
        return gpib::Outcome::done;
    }
    gpib::Outcome setSystemController(bool) override { return gpib::Outcome::done; }
    gpib::Outcome setRemoteEnable(bool) override { return gpib::Outcome::done; }
    gpib::Outcome interfaceClear() override { return gpib::Outcome::done; }
    gpib::Outcome goToLocal() override { return gpib::Outcome::done; }
};

TEST_F(BoardConfiguration, ARegisteredKindReadsItsOwnOptionsText) {
    // The registered function holds a share of the vector, so the vector lives as long as that
    // function may be called, even if an assertion ends the test early.
    auto handed = std::make_shared<std::vector<std::string>>();
    std::vector<std::string>& texts = *handed;
    // "peer" is the main option of the kind: the short form "loop:far" reaches the function as
    // "peer=far". An error comes back with no factory, a success with "" and the factory that
    // makes a board's backend.
    gpib::registerBackendKind({"loop", "peer", [handed](std::string_view text) -> gpib::ParsedOptions {
                                   handed->emplace_back(text);
                                   if (text.find("bad") != std::string_view::npos) return {"no bad loops", nullptr};
                                   return {"", [](int) { return std::make_unique<LoopBackend>(); }};
                               }});
    struct Case {
        std::string line;
        std::string error;
        std::string options;  // as the kind was handed them
        std::string setup;    // as the board shows it
    };
    // Runs of blanks shrink to one and the comment is cut off before the kind sees the text: "x=1
    // y=2" arrives as "x=1 y=2".
    const Case cases[] = {
        {"GPIB1 loop", "", "", "loop"},
        {"GPIB1 loop   x=1    y=2", "", "x=1 y=2", "loop x=1 y=2"},
        {"GPIB1 loop:far x=1 # the far end", "", "peer=far x=1", "loop peer=far x=1"},
        {"GPIB1 loop bad=1", "line 1: no bad loops", "bad=1", ""},
    };
    for (const Case& c : cases) {
        texts.clear();
        EXPECT_EQ(gpib::configure(c.line), c.error) << c.line;
        ASSERT_EQ(texts.size(), 1u) << c.line;
        EXPECT_EQ(texts[0], c.options) << c.line;
        // After a refused line board 1 still has the backend of the case before, so there is no
        // setup of this case to compare.
        if (!c.error.empty()) continue;
        EXPECT_EQ(gpib::boardSetupText(1), c.setup) << c.line;
        EXPECT_NE(gpib::board(1), nullptr) << c.line;
    }

    // Withdrawn, the kind takes its boards' backends with it and is no longer known.
    ASSERT_EQ(gpib::configure("GPIB1 loop\nGPIB2 loop\nGPIB0 sim scope=kvx910@1"), "");
    gpib::withdrawBackendKind("loop");
    EXPECT_EQ(gpib::board(1), nullptr);
    EXPECT_EQ(gpib::board(2), nullptr);
    EXPECT_EQ(gpib::boardSetupText(2), "");
    EXPECT_EQ(modelAt(0, {1, noSecondary}), "kvx910");
    EXPECT_EQ(gpib::configure("GPIB1 loop"), "line 1: unknown backend 'loop'");
}

// Without a built-in configuration (a program that links no simulator) no board has
// a backend.
TEST_F(BoardConfiguration, AnEmptyBuiltInConfigurationLeavesEveryBoardWithoutABackend) {
    // The checks below are EXPECTs, which go on after a failure, so the text is put back in any
    // case; otherwise later tests would reset to boards without a scope.
    const std::string builtIn = gpib::builtInConfiguration();
    gpib::setBuiltInConfiguration("");
    EXPECT_EQ(gpib::resetConfiguration(), "");
    for (int board = 0; board < gpib::boardCount; ++board) EXPECT_EQ(gpib::board(board), nullptr) << board;
    gpib::setBuiltInConfiguration(builtIn);
}

}  // namespace
