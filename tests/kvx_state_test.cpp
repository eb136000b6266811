// What kvx keeps between runs (the simulated scope in --sim-state, the remembered
// instruments in --state-dir) as users meet it: runs at once, full disks, files
// that are not what they should be, links planted by someone else, and a result
// that depends on the command line alone.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "safefile/safe_file.h"
#include "kit/command_kit.h"
#include "kit/folder_kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;
using kit::fileText;

// Runs the kvx command and checks what it keeps in two folders, the simulated scope in "scope" and
// the remembered instruments in "state". Set-up acquires CH1 into ch1.isf, most sends put that
// file into a reference, and acquiring the reference back shows whether its levels were kept. The
// runs hand the scope on through these files alone, so the tests can lock, spoil or limit them
// between two runs. A second fixture leaves out the option for the state folder, to see where the
// state goes then.
class KvxState : public kit::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // A fatal failure here makes gtest skip the test's body, so no test goes on to send a
        // ch1.isf that was never written.
        kit::CommandRun acquired = run("acquire CH1 -o " + file("ch1.isf"));
        ASSERT_EQ(acquired.status, 0) << acquired.output;
    }
    // The options for the whole command come before the arguments, so a caller may add more of
    // them in front of its subcommand. The prefix is shell text put ahead of the command, such as
    // "ulimit -f 1;", and holds for that run alone.
    kit::CommandRun run(const std::string& arguments, const std::string& prefix = "") const {
        return kit::runKvx("--sim-time virtual --state-dir " + file("state") + " " + arguments, prefix);
    }
    // A send into the reference of the simulated scope kept in the folder "scope".
    kit::CommandRun send(const std::string& reference, const std::string& prefix = "") const {
        return run("--sim-state " + file("scope") + " send " + file("ch1.isf") + " " + reference + " --allocate 1000",
                   prefix);
    }
    // The levels of a reference as the kept scope gives them back, "" when it cannot.
    std::string levelsOf(const std::string& reference) const {
        // Each call overwrites the CSV of its reference. Two failed runs both give "" and compare
        // equal, so a test that compares levels has to rule out "" as well.
        kit::CommandRun acquired =
            run("--sim-state " + file("scope") + " acquire " + reference + " --csv " + file(reference + ".csv"));
        return acquired.status == 0 ? fileText(file(reference + ".csv")) : "";
    }
};

TEST_F(KvxState, TwoSendsAtOnceKeepBothReferences) {
    kit::CommandRun first, second;
    std::thread one([&] { first = send("REF1"); });
    std::thread two([&] { second = send("REF2"); });
    one.join();
    two.join();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(second.status, 0) << second.output;
    // Both sends took ch1.isf, so the two references must hold equal levels. If one run saved a
    // scope that it had loaded before the other's save, one reference would be missing here.
    const std::string expected = levelsOf("REF1");
    EXPECT_NE(expected, "");
    EXPECT_EQ(levelsOf("REF2"), expected);
}

TEST_F(KvxState, TwentyRunsAtOnceKeepEveryRememberedInstrument) {
    constexpr int runs = 20;
    // Sized before the threads start: each writes only its own element, and the vector does not
    // grow under them.
    std::vector<kit::CommandRun> results(runs);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i)
        threads.emplace_back([this, i, &results] {
            const std::string address = std::to_string(i + 1);
            results[size_t(i)] = run("--address " + address + " --bus sim:kvx910@" + address + " acquire CH1 -o " +
                                     file("run" + address + ".isf"));
        });
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result.status, 0) << result.output;
    std::string remembered = fileText(file("state/instruments.txt"));
    for (int i = 1; i <= runs; ++i) {
        // The spaces around the numbers keep 1 from matching the lines of 10 to 19.
        const std::string line = "GPIB0 " + std::to_string(i) + " kvx910 found " + std::to_string(i) + " settings ";
        EXPECT_TRUE(contains(remembered, line)) << line << "\n" << remembered;
    }
    EXPECT_EQ(std::count(remembered.begin(), remembered.end(), '\n'), runs);
}

TEST_F(KvxState, ARunWaitsForTheOneThatHoldsTheScopeAndThenGivesUp) {
    ASSERT_EQ(send("REF1").status, 0);
    safe_file::FolderLock held;
    // The test's own process takes the lock without waiting, and "" means that it got it. The run
    // below then meets a holder that does not go away.
    ASSERT_EQ(held.lock(file("scope"), 0, nullptr), "");
    kit::CommandRun waited = run("--lock-wait 0.2 --sim-state " + file("scope") + " acquire REF1 -o " +
                                 file("ref1.isf"));
    EXPECT_EQ(waited.status, 1) << waited.output;
    EXPECT_TRUE(contains(waited.output, "kvx: waiting for another kvx that uses the simulated scope in " +
                                            file("scope") + "\n"))
        << waited.output;
    EXPECT_TRUE(contains(waited.output, "kvx: another run still uses " + file("scope") +
                                            " after 0.2 s of waiting; try again when it has ended\n"))
        << waited.output;
    EXPECT_FALSE(fs::exists(file("ref1.isf")));
    held.unlock();
    EXPECT_EQ(run("--sim-state " + file("scope") + " acquire REF1 -o " + file("ref1.isf")).status, 0);
}

// A file-size limit of 512 bytes stands for a full disk: REF2's levels do not fit.
TEST_F(KvxState, AFailedSaveIsAFailureAndTheStateBeforeItLoadsWhole) {
    ASSERT_EQ(send("REF1").status, 0);
    const std::string ref1 = levelsOf("REF1");
    const std::string before = fileText(file("scope/scope.txt"));
    // The shell sets the limit for this run only. Writing past it raises SIGXFSZ, which by default
    // ends a process, so the status 1 and the message below need a run that outlives the signal.
    kit::CommandRun full = send("REF2", "ulimit -f 1;");
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_TRUE(contains(full.output, "kvx: the simulated scope is not saved: cannot write " + file("scope") + "/REF"))
        << full.output;
    EXPECT_TRUE(contains(full.output, ".txt: File too large\n")) << full.output;
    EXPECT_EQ(fileText(file("scope/scope.txt")), before);
    EXPECT_EQ(levelsOf("REF1"), ref1);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file("scope"))) names.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order. Sorted by byte, "." comes before "R" and "R" before
    // "s", which gives the places used below; a leftover of the failed save would be a fourth
    // name.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);  // the lock, REF1's levels of the last save, scope.txt
    EXPECT_EQ(names[0], ".lock");
    EXPECT_EQ(names[1].substr(0, 5), "REF1-");
    EXPECT_EQ(names[2], "scope.txt");
}

TEST_F(KvxState, StateThatCannotBeReadIsAnErrorAndIsNotOverwritten) {
    ASSERT_EQ(send("REF1").status, 0);
    const std::string levels = fileText(file("scope/REF1-1.txt"));
    ASSERT_NE(levels, "");
    // The good scope.txt is set aside, not deleted, so that the end of the test can show that the
    // refusals left the kept reference fit to load.
    fs::rename(file("scope/scope.txt"), file("scope.txt.saved"));
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string said;
    };
    // The makers run one at a time in the loop, not here. Opening a FIFO to read waits for a
    // writer and /dev/zero has no end, so both have to be refused by their kind before any
    // reading. The long line has 5000 bytes against a bound of 4096 and is the second one, which
    // checks the line count too. In the last two the message gives the key alone, with an escape
    // byte in it written out.
    const Case cases[] = {
        {"a FIFO", [this] { mkfifo(file("scope/scope.txt").c_str(), 0600); }, "it is a FIFO, not a regular file"},
        {"a folder", [this] { fs::create_directory(file("scope/scope.txt")); }, "it is a folder"},
        {"a link to a device", [this] { fs::create_symlink("/dev/zero", file("scope/scope.txt")); },
         "it is a symbolic link, not a regular file"},
        {"a dangling link", [this] { fs::create_symlink(file("nowhere"), file("scope/scope.txt")); },
         "it is a symbolic link, not a regular file"},
        {"a line too long", [this] { std::ofstream(file("scope/scope.txt")) << "model kvx910\n" << std::string(5000, 'x'); },
         "scope.txt line 2: longer than 4096 bytes"},
        {"escape bytes", [this] { std::ofstream(file("scope/scope.txt")) << "colour \x1b[31mred\n"; },
         "scope.txt line 1: unknown key colour\n"},
        {"an escape in a key", [this] { std::ofstream(file("scope/scope.txt")) << "\x1b[2J\n"; },
         "scope.txt line 1: unknown key \\x1b[2J\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(file("scope/scope.txt"));
        c.make();
        kit::CommandRun refused = run("--sim-state " + file("scope") + " acquire REF1 -o " + file("ref1.isf"));
        EXPECT_EQ(refused.status, 1) << c.name << "\n" << refused.output;
        EXPECT_TRUE(contains(refused.output, c.said)) << c.name << "\n" << refused.output;
        EXPECT_FALSE(contains(refused.output, "\x1b")) << c.name;
        EXPECT_EQ(fileText(file("scope/REF1-1.txt")), levels) << c.name;
        EXPECT_FALSE(fs::exists(file("ref1.isf"))) << c.name;
    }
    fs::remove_all(file("scope/scope.txt"));
    fs::rename(file("scope.txt.saved"), file("scope/scope.txt"));
    EXPECT_EQ(run("--sim-state " + file("scope") + " acquire REF1 -o " + file("ref1.isf")).status, 0);
}

TEST_F(KvxState, PlantedLinksAreNotFollowed) {
    std::ofstream(file("victim")) << "precious";
    fs::create_directories(file("scope"));
    fs::create_directories(file("state"));
    for (const char* planted : {"scope/REF2.txt", "scope/.k000000000", "state/instruments.txt.new"})
        fs::create_symlink(file("victim"), file(planted));
    ASSERT_EQ(send("REF1").status, 0);
    EXPECT_EQ(run("--address 5 --bus sim:kvx910@5 acquire CH1 -o " + file("a.isf")).status, 0);
    EXPECT_EQ(fileText(file("victim")), "precious");
    // exists() follows links and the victim is still there, so false means that the link itself
    // was removed.
    EXPECT_FALSE(fs::exists(file("scope/REF2.txt")));  // the link of a reference without levels is gone
    EXPECT_TRUE(fs::is_symlink(file("scope/.k000000000")));
    EXPECT_TRUE(contains(fileText(file("state/instruments.txt")), "GPIB0 5 kvx910 found 5 "));
}

TEST_F(KvxState, StateFoldersArePrivate) {
    ASSERT_EQ(run("--sim-state " + file("new/scope") + " acquire CH1 -o " + file("a.isf")).status, 0);
    for (const char* folder : {"new/scope", "state"}) {
        struct stat status;
        ASSERT_EQ(stat(file(folder).c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(KvxState, RememberedInstrumentsThatCannotBeReadAreAnError) {
    fs::remove_all(file("state"));
    fs::create_directories(file("state"));
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string said;
    };
    const Case cases[] = {
        {"a FIFO", [this] { mkfifo(file("state/instruments.txt").c_str(), 0600); },
         "will not read " + file("state/instruments.txt") + ": it is a FIFO"},
        {"a line too long",
         [this] { std::ofstream(file("state/instruments.txt")) << "GPIB0 1 kvx910 found 1\n" << std::string(2000, 'x'); },
         file("state/instruments.txt") + " line 2: longer than 1024 bytes"},
    };
    for (const Case& c : cases) {
        fs::remove_all(file("state/instruments.txt"));
        // A file left by an earlier case would spoil the last check of this one; removing a file
        // that is not there is no error.
        fs::remove(file("a.isf"));
        c.make();
        kit::CommandRun refused = run("acquire CH1 -o " + file("a.isf"));
        EXPECT_EQ(refused.status, 1) << c.name << "\n" << refused.output;
        EXPECT_EQ(kit::occurrences(refused.output, c.said), 1u) << c.name << "\n" << refused.output;
        EXPECT_FALSE(fs::exists(file("a.isf"))) << c.name;  // refused before the run
    }
}

// The result of a command without -i depends on its command line alone: choices
// remembered from an earlier run start the dialogs at the terminal only.
TEST_F(KvxState, ARememberedStartAtDoesNotChangeABareSend) {
    ASSERT_EQ(run("--sim record-length=500 acquire CH1 -o " + file("short.isf")).status, 0);
    // 500 points from 50 end at 550, within the 1000 allocated, so this send succeeds and its 50
    // can be remembered.
    kit::CommandRun offset = run("send " + file("short.isf") + " REF2 --start-at 50 --allocate 1000");
    ASSERT_EQ(offset.status, 0) << offset.output;
    EXPECT_NE(fileText(file("state/instruments.txt")), "");
    // A longer record goes out with neither --start-at nor --allocate, so a 50 carried over from
    // the run before would change where it starts.
    kit::CommandRun bare = run("send " + file("ch1.isf") + " REF2");
    EXPECT_EQ(bare.status, 0) << bare.output;
    EXPECT_FALSE(contains(bare.output, "E1105")) << bare.output;
}

// The runs of a test remember their instruments in a folder of the test's own, never
// in the user's, and that folder goes when the test ends; that of a suite's set-up
// when the suite ends.
class KvxTestStateFolder : public kit::FolderTest {
protected:
    // The process id gives each running copy of this program a file of its own, so that the
    // tear-down of one does not remove the file of another.
    static std::string suiteFile() { return ::testing::TempDir() + "kvx-suite-" + std::to_string(::getpid()) + ".isf"; }
    static void SetUpTestSuite() {
        ASSERT_EQ(kit::runKvx("--sim-time virtual acquire CH1 -o " + suiteFile()).status, 0);
    }
    static void TearDownTestSuite() { fs::remove(suiteFile()); }
};

TEST_F(KvxTestStateFolder, ARunRemembersInTheTestsOwnFolder) {
    kit::CommandRun searched =
        kit::runKvx("--sim-time virtual --bus sim:kvx910@7 --search acquire CH1 -o " + file("ch1.isf"));
    ASSERT_EQ(searched.status, 0) << searched.output;
    EXPECT_TRUE(contains(fileText(kit::testScratchName("state") + "/kvx/instruments.txt"), "GPIB0 1 kvx910 found 7"));
}

TEST_F(KvxTestStateFolder, ThatFolderGoesWhenTheTestEnds) {
    const std::string runs = file("runs");
    fs::create_directory(runs);
    // The program starts itself again with one other test, so this test does not start itself
    // without end. The link /proc/self/exe is read here because inside the shell it would name the
    // shell. The slash after the folder makes names joined to TEST_TMPDIR fall inside it. The
    // filter holds the test's name as text and has to change with it.
    const std::string command = "TEST_TMPDIR='" + runs + "/' '" + fs::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter=KvxTestStateFolder.ARunRemembersInTheTestsOwnFolder >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Empty covers the suite's file too, as suiteFile() lies under TEST_TMPDIR in the inner run.
    EXPECT_TRUE(fs::is_empty(runs));
}

}  // namespace
