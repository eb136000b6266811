// A simulated scope's state kept in a folder between runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "kit/bus_kit.h"
#include "kit/folder_kit.h"
#include "kit/full_disk_kit.h"
#include "safefile/steps.h"
#include "sim/scope_state.h"

namespace {

namespace fs = std::filesystem;
using kit::messageReply;

// Gives each test a state folder of its own and short calls to save and load through it. Both
// calls return an empty string on success and the error text otherwise, so a test compares the
// result with "" or with the message it expects.
class ScopeState : public ::testing::Test {
protected:
    // The process id keeps test processes that run side by side apart, and the removal clears what
    // an earlier process with the same id left. The folder is not created here: a save makes it,
    // but a test that writes files by hand must call create_directories first.
    void SetUp() override {
        folder = fs::path(::testing::TempDir()) / ("scope-state-" + std::to_string(::getpid()));
        fs::remove_all(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string save(sim::Scope& scope) { return sim::saveScopeState(scope.family(), scope.settings(), folder); }
    std::string load(sim::Scope& scope) { return sim::loadScopeState(scope.family(), scope.settings(), folder); }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call reads it. An existing file is replaced.
    void writeFile(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }
    // Directory order is unspecified, so the names are sorted to be compared with a fixed list.
    // Names beginning with a dot are included, which lets the tests see files left aside by a
    // save.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path folder;
};

// Asked of both the saved and the loaded scope, so that one string comparison covers all these
// settings. A leading colon goes back to the root of the command tree before the next group.
const char* const settingsQueries =
    "header?;:verbose?;:acq:mode?;numenv?;:data:start?;stop?;source?;target?;encdg?;width?;"
    ":horizontal:recordlength?;scale?;"
    ":ch2:scale?;position?;:select:CH3?;MATH2?;REF2?;:allocate:waveform:REF2?;REF3?;"
    ":wfmpre:REF2:xincr?;ymult?;yoff?;yzero?;pt_fmt?;nr_pt?";

TEST_F(ScopeState, AScopeComesBackAsItWasSaved) {
    sim::Scope scope(*sim::findFamily("kvx910"));
    messageReply(scope,
                 "acq:mode env;numenv 8;:data:stop 700;source MATH1;:horizontal:recordlength 2000;"
                 ":horizontal:scale 2e-6;:ch2:scale 5;position 2.2;:select:CH3 on;MATH2 on;"
                 ":allocate:waveform:REF2 1000;REF3 500;:data:target REF2;start 1;"
                 ":wfmpre:REF2:xincr 3e-7;ymult 0.1;yoff -7;yzero 0.25;pt_fmt ENV");
    std::string curve(1000, '\0');
    // 13 is odd, so the first 256 points run through all 256 byte values, among them line ends and
    // semicolons, which must survive both the block transfer and the text file.
    for (size_t i = 0; i < curve.size(); ++i) curve[i] = char(i * 13);
    messageReply(scope, "CURVE #41000" + curve);
    // Sent after the curve, so that the 1000 points go in one byte each and from point 1. The
    // changed start, encoding and width are then state to be saved as well.
    messageReply(scope, "select:REF2 on;:data:start 3;encdg srpbinary;width 2;:header off;:verbose off");
    ASSERT_TRUE(scope.errors().empty());
    ASSERT_EQ(save(scope), "");

    sim::Scope again(*sim::findFamily("kvx910"));
    ASSERT_EQ(load(again), "");
    std::string expected = messageReply(scope, settingsQueries);
    EXPECT_EQ(messageReply(again, settingsQueries), expected);
    // Literal values catch a setting that both scopes would report wrongly alike. In 2-byte SRP
    // form ymult is 0.1 / 256 = 3.9063E-04 and yoff is (-7 + 128) * 256 = 30976; the last value
    // counts the points from 3 to 700, which is 698.
    EXPECT_EQ(expected,
              "0;0;ENV;8;3;700;MATH1;REF2;SRP;2;2000;2.0000E-06;5.0000E+00;2.2000E+00;1;1;1;1000;500;"
              "3.0000E-07;3.9063E-04;30976;2.5000E-01;ENV;698\n");  // the preamble as SRP 2-byte data
    // Back in 1-byte signed form the reply must hold the very bytes sent, whatever encoding was
    // set at the save. It has no header because "header off" came over with the state.
    EXPECT_EQ(messageReply(again, "data:source REF2;start 1;stop 1000;encdg ribinary;width 1;:curve?"),
              "#41000" + curve + "\n");
}

// Nothing has made the folder at this point. Loading must succeed and keep the header setting at 0
// rather than put it back to its default of 1.
TEST_F(ScopeState, AFolderWithoutStateLeavesTheScopeAsItIs) {
    sim::Scope scope(*sim::findFamily("kvx270"));
    messageReply(scope, "header off");
    EXPECT_EQ(load(scope), "");
    EXPECT_EQ(messageReply(scope, "header?"), "0\n");
}

TEST_F(ScopeState, ASavedEmptyReferenceLosesItsOldLevelsFile) {
    sim::Scope scope(*sim::findFamily("kvx910"));
    messageReply(scope, "allocate:waveform:REF1 500;:data:target REF1;:CURVE #3500" + std::string(500, 'a'));
    ASSERT_EQ(save(scope), "");
    EXPECT_TRUE(fs::exists(folder / "REF1-1.txt"));
    // A new allocation leaves REF1 without a curve, so the second save has no levels to write and
    // must still remove those of generation 1.
    messageReply(scope, "allocate:waveform:REF1 1000");
    ASSERT_EQ(save(scope), "");
    EXPECT_FALSE(fs::exists(folder / "REF1-1.txt"));
    EXPECT_FALSE(fs::exists(folder / "REF1-2.txt"));
}

TEST_F(ScopeState, BadStateIsRefusedWithItsFileAndLine) {
    struct Case {
        const char* settings;
        const char* error;
    };
    const Case cases[] = {
        {"model kvx270\n", "scope.txt line 1: the state of a kvx270, not of a kvx910"},
        {"# saved\nheader 2\n", "scope.txt line 2: 2 is not 0 or 1"},
        {"\n\nmode FAST\n", "scope.txt line 3: FAST is not an acquisition mode"},
        {"data_start 0\n", "scope.txt line 1: 0 is not a whole number from 1 to 500000"},
        {"record_length 1.5\n", "scope.txt line 1: 1.5 is not a whole number from 2 to 500000"},
        {"data_target CH1\n", "scope.txt line 1: CH1 is not a source here"},
        {"data_encoding RIBI\n", "scope.txt line 1: RIBI is not an encoding"},
        {"data_width 3\n", "scope.txt line 1: 3 is not a whole number from 1 to 2"},
        {"seconds_per_division -1\n", "scope.txt line 1: -1 is not a positive number"},
        {"colour blue\n", "scope.txt line 1: unknown key colour"},
        {"header\n", "scope.txt line 1: header takes 1 values"},
        {"CH1 0.5 126 1\n", "scope.txt line 1: 126 is not a whole number from -125 to 125"},
        {"CH5 0.5 0 1\n", "scope.txt line 1: unknown key CH5"},
        {"MATH1 1\n", "scope.txt line 1: MATH1 takes 2 values"},
        {"REF1 600 0 0 1e-5 0.02 0 0 Y\n", "scope.txt line 1: 600 is not a reference size of the kvx910"},
        {"REF1 0 1 0 1e-5 0.02 0 0 Y\n", "scope.txt line 1: an unallocated reference cannot hold a curve"},
        {"REF1 500 0 0 1e-5 0.02 0 0 X\n", "scope.txt line 1: X is not Y or ENV"},
        {"REF1 500 1 0 1e-5 0.02 0 0 Y\n", "cannot read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeFile("scope.txt", c.settings);
        sim::Scope scope(*sim::findFamily("kvx910"));
        std::string error = load(scope);
        // Only the beginning is compared, because the message for the absent levels file goes on
        // after "cannot read ".
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
        EXPECT_EQ(messageReply(scope, "header?"), "HEADER 1\n");  // nothing taken over
    }
}

TEST_F(ScopeState, AReferenceNeedsAllItsLevels) {
    fs::create_directories(folder);
    // "header 0" is valid and stands before the reference that fails, so the last check shows that
    // good lines are not applied when a later part of the state is refused. With no generation
    // line the levels are read from REF1.txt.
    writeFile("scope.txt", "model kvx910\nheader 0\nREF1 500 1 1 1e-5 0.02 0 0 Y\n");
    writeFile("REF1.txt", "1 2 3\n");
    sim::Scope scope(*sim::findFamily("kvx910"));
    EXPECT_EQ(load(scope), "REF1.txt: 3 levels for a reference of 500");
    // This file is also short of 500 levels, yet the value out of range is what gets reported.
    writeFile("REF1.txt", "1 2 300\n");
    EXPECT_EQ(load(scope), "REF1.txt: 300 is not a level from -128 to 127");
    EXPECT_EQ(messageReply(scope, "header?"), "HEADER 1\n");
}

// A file-size limit stands for a full disk: the save fails naming its file, the
// state saved before loads whole, and nothing written aside stays in the folder.
TEST_F(ScopeState, AFailedSaveLeavesTheStateBeforeItWhole) {
    sim::Scope scope(*sim::findFamily("kvx910"));
    messageReply(scope, "allocate:waveform:REF1 500;:data:target REF1;:CURVE #3500" + std::string(500, 'a'));
    ASSERT_EQ(save(scope), "");
    struct stat status;
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: the folder a save creates is
    // open to its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    messageReply(scope, "allocate:waveform:REF2 500;:data:target REF2;:CURVE #3500" + std::string(500, 'b'));
    // 500 levels take at least a digit and a separator each, well over the limit of 100, so the
    // save fails at its first levels file and never gets to replace scope.txt.
    std::string error = kit::onAFullDisk(100, [&] { return save(scope); });
    EXPECT_EQ(error, "cannot write " + (folder / "REF1-2.txt").string() + ": File too large");
    EXPECT_EQ(names(), (std::vector<std::string>{"REF1-1.txt", "scope.txt"}));
    sim::Scope again(*sim::findFamily("kvx910"));
    ASSERT_EQ(load(again), "");
    // REF2 was allocated after the good save, so a size of 0 shows that the loaded state is the
    // earlier one, with REF1 still holding its 500 points.
    EXPECT_EQ(messageReply(again, "header off;:allocate:waveform:REF2?;:data:source REF1;start 1;stop 500;:curve?"),
              "0;#3500" + std::string(500, 'a') + "\n");
}

TEST_F(ScopeState, StateThatCannotBeReadIsAnErrorNotAnEmptyState) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string error;
    };
    const fs::path settings = folder / "scope.txt";
    // Each make function runs in a freshly made folder, just before the load. A plain open of a
    // FIFO for reading waits for a writer, so the file type has to be checked or the load would
    // hang. The overlong line has 4097 spaces, one more than the limit.
    const Case cases[] = {
        {"a FIFO", [&] { mkfifo(settings.c_str(), 0600); },
         "will not read " + settings.string() + ": it is a FIFO, not a regular file"},
        {"a folder", [&] { fs::create_directory(settings); },
         "will not read " + settings.string() + ": it is a folder, not a regular file"},
        {"a link to a file", [&] {
             // The target is a valid state with "header 0", so a load that followed the link would
             // show in the header check below.
             writeFile("elsewhere.txt", "model kvx910\nheader 0\n");
             fs::create_symlink("elsewhere.txt", settings);
         },
         "will not read " + settings.string() + ": it is a symbolic link, not a regular file"},
        {"a dangling link", [&] { fs::create_symlink("nowhere.txt", settings); },
         "will not read " + settings.string() + ": it is a symbolic link, not a regular file"},
        {"a link among the levels", [&] {
             writeFile("scope.txt", "model kvx910\nREF1 500 1 1 1e-5 0.02 0 0 Y\n");
             writeFile("elsewhere.txt", std::string(500, '1'));
             fs::create_symlink("elsewhere.txt", folder / "REF1.txt");
         },
         "will not read " + (folder / "REF1.txt").string() + ": it is a symbolic link, not a regular file"},
        {"a line too long", [&] { writeFile("scope.txt", "model kvx910\n" + std::string(4097, ' ') + "\n"); },
         "scope.txt line 2: longer than 4096 bytes"},
        {"a levels file too large",
         [&] {
             writeFile("scope.txt", "model kvx910\nREF1 500 1 1 1e-5 0.02 0 0 Y\n");
             // 500 * 1000 * 6 + 4097 is 3004097 bytes, one more than the largest size accepted.
             writeFile("REF1.txt", std::string(500 * 1000 * 6 + 4097, '\n'));
         },
         "will not read " + (folder / "REF1.txt").string() + ": it is larger than 3004096 bytes"},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.make();
        sim::Scope scope(*sim::findFamily("kvx910"));
        EXPECT_EQ(load(scope), c.error) << c.name;
        EXPECT_EQ(messageReply(scope, "header?"), "HEADER 1\n") << c.name;  // nothing taken over
    }
}

// The state before a save (REF1 of 1000 points, in the layout of before generations
// or in a generation of its own) and the state the save writes (REF1 of 2500 points,
// REF2 of 500): killed at each step of the save (just before and after each rename and
// each removal), the folder loads whole, as the one state or the other, and the next
// save leaves nothing of the killed one.
TEST_F(ScopeState, ASaveKilledAtAnyStepLeavesTheOldStateOrTheNewWhole) {
    const sim::Family& family = *sim::findFamily("kvx910");
    // The reply holds both reference sizes and the whole of REF1, so the old and the new state
    // give different text. Asking also turns headers off in the scope asked.
    const std::string queries = "header off;:allocate:waveform:REF1?;REF2?;:data:source REF1;start 1;stop 2500;:curve?";
    auto curveOf = [](size_t points, int seed) {
        std::string curve(points, '\0');
        for (size_t i = 0; i < points; ++i) curve[i] = char(i * seed);
        return curve;
    };
    sim::Scope before(family), after(family);
    messageReply(before, "allocate:waveform:REF1 1000;:data:target REF1;:CURVE #41000" + curveOf(1000, 3));
    messageReply(after, "allocate:waveform:REF1 2500;REF2 500;:data:target REF1;:CURVE #42500" + curveOf(2500, 7) +
                            ";:data:target REF2;:CURVE #3500" + curveOf(500, 11));
    const std::string old = messageReply(before, queries), fresh = messageReply(after, queries);
    // If the two replies were equal, the check for one or the other below would hold for a mixed
    // state too.
    ASSERT_NE(old, fresh);
    // The save runs in a forked child, so SIGKILL ends the child and not the test. Step 0 kills
    // nowhere, and the child then hands back the number of steps as its exit status, which has
    // room for no more than 255. _exit keeps the child from running the exit handlers and flushing
    // the buffers it shares with the test program.
    auto saveKilledAt = [&](int step) {
        pid_t child = fork();
        if (child == 0) {
            safe_file::killAtStep(step);
            sim::saveScopeState(family, after.settings(), folder.string());
            _exit(safe_file::stepsTaken());
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    };
    for (bool generations : {false, true}) {
        // Builds the old state anew before each kill. The folder is empty, so the save writes
        // generation 1; for the older layout REF1-1.txt then loses its suffix and scope.txt its
        // generation line. A failed ASSERT in here leaves only this lambda, not the test.
        auto start = [&] {
            fs::remove_all(folder);
            ASSERT_EQ(save(before), "");
            if (generations) return;
            for (const auto& name : names()) {
                if (name == "REF1-1.txt") fs::rename(folder / name, folder / "REF1.txt");
            }
            std::ifstream in(folder / "scope.txt");
            std::string text, line;
            while (std::getline(in, line))
                if (line.rfind("generation ", 0) != 0) text += line + "\n";
            in.close();
            writeFile("scope.txt", text);
        };
        start();
        const int status = saveKilledAt(0);
        ASSERT_TRUE(WIFEXITED(status));
        const int steps = WEXITSTATUS(status);
        // The renames put REF1's levels, REF2's levels and scope.txt in place, and the removal
        // takes REF1's old levels. Each counts twice, before and after, which makes 8 in both
        // layouts.
        EXPECT_EQ(steps, 2 * (3 + 1)) << generations;  // three renames and one removal
        bool sawOld = false, sawNew = false;
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE("generations " + std::to_string(generations) + ", killed at step " + std::to_string(step));
            start();
            const int killed = saveKilledAt(step);
            // A child that exited normally would mean that the step was never reached and nothing
            // was tested.
            ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);
            sim::Scope loaded(family);
            ASSERT_EQ(load(loaded), "");
            const std::string state = messageReply(loaded, queries);
            EXPECT_TRUE(state == old || state == fresh);
            (state == old ? sawOld : sawNew) = true;
            ASSERT_EQ(save(loaded), "");
            for (const auto& name : names()) EXPECT_NE(name[0], '.') << name;  // nothing left aside
            sim::Scope again(family);
            ASSERT_EQ(load(again), "");
            EXPECT_EQ(messageReply(again, queries), state);
        }
        // Both outcomes must turn up, or the kills would all lie on one side of the moment when
        // the new state takes over.
        EXPECT_TRUE(sawOld && sawNew);
    }
}

// Levels without the scope.txt that names them are a state cut short: an error, not
// a fresh scope whose next save would drop them. Only a first save killed before its
// scope.txt leaves levels of generation 1 alone, and those are no state yet.
TEST_F(ScopeState, LevelsWithoutTheirSettingsAreAnError) {
    struct Case {
        const char* settings;  // nullptr: no scope.txt
        const char* levels;
        std::string error;
    };
    const std::string incomplete = ": the state in " + folder.string() + " is incomplete";
    // The file name alone decides: REF1-x.txt has no valid generation and CH1.txt is no reference,
    // so neither counts as levels and the load succeeds.
    const Case cases[] = {
        {nullptr, "REF1.txt", "scope.txt is missing beside REF1.txt" + incomplete},
        {nullptr, "REF2-4.txt", "scope.txt is missing beside REF2-4.txt" + incomplete},
        {"", "REF1.txt", "scope.txt is empty beside REF1.txt" + incomplete},
        {"# nothing\n\n", "REF1-1.txt", "scope.txt is empty beside REF1-1.txt" + incomplete},
        {nullptr, "REF1-1.txt", ""},
        {nullptr, "REF1-x.txt", ""},
        {nullptr, "CH1.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        fs::remove_all(folder);
        fs::create_directories(folder);
        // A null pointer leaves scope.txt out while "" creates it empty, and the two give
        // different messages.
        if (c.settings) writeFile("scope.txt", c.settings);
        writeFile(c.levels, std::string(500, '1'));
        sim::Scope scope(*sim::findFamily("kvx910"));
        // Moves the header setting off its default, so that a load that reset the scope would be
        // noticed as well as one that took something over.
        messageReply(scope, "header off");
        EXPECT_EQ(load(scope), c.error);
        EXPECT_EQ(messageReply(scope, "header?"), "0\n");  // nothing taken over
    }
}

// scope.txt names the generation of the levels it reads; levels of another one (a
// save killed before its scope.txt) are not read, and the next save removes them.
TEST_F(ScopeState, LevelsOfAnotherGenerationAreIgnoredAndThenRemoved) {
    fs::create_directories(folder);
    writeFile("scope.txt", "model kvx910\ngeneration 7\nREF1 500 1 1 1e-5 0.02 0 0 Y\n");
    std::string levels;
    for (int i = 0; i < 500; ++i) levels += "5\n";
    writeFile("REF1-7.txt", levels);
    // Three levels are too few for a reference of 500, so reading REF1-8.txt or REF1.txt by
    // mistake would make the load fail. REF1-8.txt also has the name that the next save will use.
    writeFile("REF1-8.txt", "1 2 3\n");
    writeFile("REF2-8.txt", "1 2 3\n");
    writeFile("REF1.txt", "1 2 3\n");
    sim::Scope scope(*sim::findFamily("kvx910"));
    ASSERT_EQ(load(scope), "");
    // The block reads as one digit of length, a count of 3, and three points of level 5 from
    // REF1-7.txt.
    EXPECT_EQ(messageReply(scope, "header off;:data:source REF1;start 1;stop 3;:curve?"), "#13\x05\x05\x05\n");
    ASSERT_EQ(save(scope), "");
    // The save after generation 7 writes generation 8 and removes the levels of 7, the one without
    // a suffix, and REF2-8.txt, which has no curve behind it.
    EXPECT_EQ(names(), (std::vector<std::string>{"REF1-8.txt", "scope.txt"}));
    // The fives show that the save replaced the "1 2 3" already under that name. Levels are
    // written with spaces between them, though the load above took them one to a line.
    EXPECT_EQ(kit::fileText((folder / "REF1-8.txt").string()).substr(0, 6), "5 5 5 ");
    writeFile("scope.txt", "model kvx910\ngeneration x\n");
    EXPECT_EQ(load(scope), "scope.txt line 2: x is not a generation");
}

}  // namespace
