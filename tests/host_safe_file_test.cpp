// The host's files: written aside and renamed only when complete, never through a
// link or over something that is not a regular file; read only when regular and
// bounded.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "safefile/safe_file.h"
#include "safefile/temporaries.h"
#include "safefile/temporary_names.h"
#include "kit/folder_kit.h"
#include "kit/full_disk_kit.h"

namespace {

namespace fs = std::filesystem;
using kit::fileText;

class SafeFile : public kit::FolderTest {
protected:
    void put(const std::string& name, const std::string& text) { std::ofstream(file(name), std::ios::binary) << text; }
    // Every name in the folder, to show that no temporary file stays.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(SafeFile, AWriteReplacesTheFileWholeAndKeepsItsPermissions) {
    put("out.csv", "old");
    chmod(file("out.csv").c_str(), 0640);
    EXPECT_EQ(safe_file::writeFile(file("out.csv"), "new text"), "");
    EXPECT_EQ(fileText(file("out.csv")), "new text");
    struct stat status;
    ASSERT_EQ(stat(file("out.csv").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(safe_file::writeFile(file("new.csv"), ""), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"new.csv", "out.csv"}));
}

TEST_F(SafeFile, WhatIsNotARegularFileIsRefusedAndStaysAsItWas) {
    fs::create_directory(file("folder"));
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    put("target", "precious");
    fs::create_symlink(file("target"), file("link"));
    const std::string device = deviceNode();
    struct Case {
        std::string path;
        std::string kind;
    };
    const Case cases[] = {{file("folder"), "a folder"},
                          {file("fifo"), "a FIFO"},
                          {file("link"), "a symbolic link"},
                          {device, "a device"}};
    for (const Case& c : cases) {
        EXPECT_EQ(safe_file::checkReplaceable(c.path), "will not write " + c.path + ": it is " + c.kind +
                                                           ", not a regular file");
        EXPECT_NE(safe_file::writeFile(c.path, "x"), "") << c.path;
    }
    EXPECT_TRUE(fs::is_directory(file("folder")));
    EXPECT_TRUE(fs::is_fifo(file("fifo")));
    EXPECT_TRUE(fs::is_symlink(file("link")));
    EXPECT_EQ(fileText(file("target")), "precious");
    EXPECT_TRUE(fs::is_character_file(device));
    std::vector<std::string> kept{"fifo", "folder", "link", "target"};
    if (device != "/dev/null") kept.insert(kept.begin() + 3, "null-device");
    EXPECT_EQ(names(), kept);
}

// A rename could replace a file its owner made read-only; such a file stays, as it
// would under a write in place, for the superuser too: its mode says so.
TEST_F(SafeFile, AReadOnlyFileIsRefusedAndStays) {
    put("locked.csv", "precious");
    chmod(file("locked.csv").c_str(), 0444);
    const std::string refused = "cannot write " + file("locked.csv") + ": Permission denied";
    EXPECT_EQ(safe_file::checkReplaceable(file("locked.csv")), refused);
    EXPECT_EQ(safe_file::writeFile(file("locked.csv"), "new"), refused);
    EXPECT_EQ(fileText(file("locked.csv")), "precious");
    EXPECT_EQ(names(), std::vector<std::string>{"locked.csv"});
}

TEST_F(SafeFile, AFolderIsMadePrivateAndWhatIsInItsPlaceIsNamed) {
    EXPECT_EQ(safe_file::makePrivateFolder(file("a/b")), "");
    struct stat status;
    ASSERT_EQ(stat(file("a/b").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    put("plain", "x");
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(safe_file::makePrivateFolder(file("plain")), "cannot use " + file("plain") + " as a folder: it is a file");
    EXPECT_EQ(safe_file::makePrivateFolder(file("fifo")), "cannot use " + file("fifo") + " as a folder: it is a FIFO");
    EXPECT_EQ(fileText(file("plain")), "x");
}

TEST_F(SafeFile, AFailedOrAbandonedWriteLeavesTheTargetAndNoTemporaryFile) {
    put("kept.isf", "kept");
    {
        safe_file::FileAside aside;
        ASSERT_EQ(aside.open(file("kept.isf")), "");
        EXPECT_EQ(aside.write("half"), "");
        EXPECT_EQ(fs::path(aside.temporaryName()).parent_path(), folder);
        EXPECT_EQ(names().size(), 2u);
    }
    EXPECT_EQ(fileText(file("kept.isf")), "kept");
    EXPECT_EQ(names(), (std::vector<std::string>{"kept.isf"}));

    // Someone else deleted the temporary file (as the driver does after a short
    // write) or put another file under its name: nothing is renamed over the target.
    for (bool replaced : {false, true}) {
        safe_file::FileAside aside;
        ASSERT_EQ(aside.open(file("kept.isf")), "");
        const std::string temporary = aside.temporaryName();
        unlink(temporary.c_str());
        if (replaced) put(fs::path(temporary).filename().string(), "planted");
        EXPECT_NE(aside.commit(), "");
        EXPECT_EQ(fileText(file("kept.isf")), "kept");
        if (replaced) {
            EXPECT_EQ(fileText(temporary), "planted");  // not ours to remove
        }
        unlink(temporary.c_str());
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"kept.isf"}));
    EXPECT_NE(safe_file::writeFile(file("missing/kept.isf"), "x"), "");
}

// A file-size limit stands for a full disk: the write fails with the system's
// reason, the file that was there stays whole, no temporary file stays.
TEST_F(SafeFile, AFullDiskIsAnErrorThatKeepsTheTarget) {
    put("kept.csv", "kept");
    std::string error =
        kit::onAFullDisk(100, [&] { return safe_file::writeFile(file("kept.csv"), std::string(1000, 'x')); });
    EXPECT_EQ(error, "cannot write " + file("kept.csv") + ": File too large");
    EXPECT_EQ(fileText(file("kept.csv")), "kept");
    EXPECT_EQ(names(), (std::vector<std::string>{"kept.csv"}));
}

// What a signal's handler removes before the process ends: the temporary files of
// the writes under way, by name, and a tracked folder once its tracked files are
// gone; the targets and everything else stay.
TEST_F(SafeFile, RemovingTheTemporariesTakesTheWritesUnderWayAndNothingElse) {
    put("kept.isf", "kept");
    put("other.txt", "other");
    fs::create_directories(file("scratch/kept"));
    put("scratch/input.isf", "in");
    put("scratch/kept/foreign", "not tracked");
    const int tracked[] = {safe_file::trackTemporary(file("scratch"), true),
                           safe_file::trackTemporary(file("scratch/input.isf"), false),
                           safe_file::trackTemporary(file("scratch/kept"), true),
                           safe_file::trackTemporary(file("scratch/missing.isf"), false)};
    for (int slot : tracked) EXPECT_GE(slot, 0);
    safe_file::FileAside replacing, creating, committed;
    ASSERT_EQ(replacing.open(file("kept.isf")), "");
    ASSERT_EQ(replacing.write("half"), "");
    ASSERT_EQ(creating.open(file("new.csv")), "");
    // The driver writes the temporary file anew under its name.
    const std::string rewritten = creating.temporaryName();
    unlink(rewritten.c_str());
    put(fs::path(rewritten).filename().string(), "rewritten");
    ASSERT_EQ(committed.open(file("done.csv")), "");
    ASSERT_EQ(committed.write("done"), "");
    ASSERT_EQ(committed.commit(), "");
    EXPECT_EQ(names().size(), 6u);

    safe_file::removeTemporaries();
    for (int slot : tracked) safe_file::untrack(slot);
    EXPECT_EQ(names(), (std::vector<std::string>{"done.csv", "kept.isf", "other.txt", "scratch"}));
    EXPECT_EQ(fileText(file("kept.isf")), "kept");
    EXPECT_EQ(fileText(file("done.csv")), "done");
    EXPECT_EQ(fileText(file("scratch/kept/foreign")), "not tracked");
    EXPECT_FALSE(fs::exists(file("scratch/input.isf")));
    // What was removed under them is not renamed over the targets.
    EXPECT_NE(replacing.commit(), "");
    EXPECT_NE(creating.commit(), "");
    EXPECT_EQ(fileText(file("kept.isf")), "kept");
    EXPECT_FALSE(fs::exists(file("new.csv")));
}

// A temporary file is tracked from its creation until its rename or removal, and
// its slot serves the next one: a name that stays after the end of a write (made
// again by someone else) is not removed.
TEST_F(SafeFile, AWriteThatEndedIsNoLongerTracked) {
    struct Case {
        const char* end;
        std::function<void(safe_file::FileAside&)> ends;
    };
    const Case cases[] = {
        {"commit", [](safe_file::FileAside& aside) { EXPECT_EQ(aside.commit(), ""); }},
        {"discard", [](safe_file::FileAside& aside) { aside.discard(); }},
        {"another open", [this](safe_file::FileAside& aside) { EXPECT_EQ(aside.open(file("other.csv")), ""); }},
    };
    // More writes than the table has slots, each ended before the next.
    for (int i = 0; i < 40; ++i) {
        safe_file::FileAside abandoned;
        ASSERT_EQ(abandoned.open(file("out.csv")), "");
    }
    for (const Case& c : cases) {
        auto aside = std::make_unique<safe_file::FileAside>();
        ASSERT_EQ(aside->open(file("out.csv")), "");
        const std::string ended = aside->temporaryName();
        c.ends(*aside);
        put(fs::path(ended).filename().string(), "someone else's");
        const std::string current = aside->temporaryName();
        safe_file::removeTemporaries();
        EXPECT_EQ(fileText(ended), "someone else's") << c.end;
        if (!current.empty()) {
            EXPECT_FALSE(fs::exists(current)) << c.end;
        }
        aside.reset();
        unlink(ended.c_str());
        fs::remove(file("out.csv"));
        EXPECT_EQ(names(), std::vector<std::string>{}) << c.end;
    }
}

// A path longer than a slot, or one that finds every slot taken, is not tracked:
// its owner still removes it.
TEST_F(SafeFile, WhatTheTableCannotHoldIsStillRemovedByItsOwner) {
    EXPECT_EQ(safe_file::trackTemporary(std::string(PATH_MAX, 'a'), false), -1);
    EXPECT_EQ(safe_file::trackTemporary("", false), -1);
    std::vector<int> taken;
    for (int slot; taken.size() < 1000 && (slot = safe_file::trackTemporary(file("placeholder"), false)) >= 0;)
        taken.push_back(slot);
    EXPECT_LT(taken.size(), 1000u);
    {
        safe_file::FileAside aside;
        ASSERT_EQ(aside.open(file("out.csv")), "");
        EXPECT_EQ(names().size(), 1u);
    }
    EXPECT_EQ(names(), std::vector<std::string>{});
    for (int slot : taken) safe_file::untrack(slot);
    safe_file::FileAside aside;
    ASSERT_EQ(aside.open(file("out.csv")), "");
    safe_file::removeTemporaries();
    EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(SafeFile, ReadsTakeRegularFilesOfABoundedSizeOnly) {
    put("small.txt", "one\ntwo\n");
    put("large.txt", std::string(2000, 'x'));
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    fs::create_directory(file("folder"));
    put("locked.txt", "secret");
    chmod(file("locked.txt").c_str(), 0);
    const bool root = geteuid() == 0;
    struct Case {
        std::string path;
        bool found;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {file("small.txt"), true, "one\ntwo\n", ""},
        {file("absent.txt"), false, "", ""},
        {file("large.txt"), true, "", "will not read " + file("large.txt") + ": it is larger than 1000 bytes"},
        {file("fifo"), true, "", "will not read " + file("fifo") + ": it is a FIFO, not a regular file"},
        {file("folder"), true, "", "will not read " + file("folder") + ": it is a folder, not a regular file"},
        {"/dev/zero", true, "", "will not read /dev/zero: it is a device, not a regular file"},
        {file("locked.txt"), true, root ? "secret" : "",
         root ? "" : "cannot read " + file("locked.txt") + ": Permission denied"},
        {file("small.txt/x"), true, "", "cannot read " + file("small.txt/x") + ": Not a directory"},
    };
    for (const Case& c : cases) {
        safe_file::ReadResult read = safe_file::readFile(c.path, 1000);
        EXPECT_EQ(read.found, c.found) << c.path;
        EXPECT_EQ(read.text, c.text) << c.path;
        EXPECT_EQ(read.error, c.error) << c.path;
    }
}

TEST(SafeFileText, LinesAreBoundedAndNamedByNumber) {
    std::vector<std::string> lines;
    EXPECT_EQ(safe_file::splitLines("f", "a\n\nbc", 2, lines), "");
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "bc"}));
    EXPECT_EQ(safe_file::splitLines("conf", "ab\nabc\n", 2, lines), "conf line 2: longer than 2 bytes");
    EXPECT_TRUE(lines.empty());
}

// The temporary's name is never longer than the target's, so that a path the driver's
// limit takes is taken with the temporary's name too; from 5 bytes it is hidden and
// marked as this layer's own.
TEST_F(SafeFile, TheTemporaryNameIsNoLongerThanTheTarget) {
    for (size_t length = 1; length <= 14; ++length) {
        const std::string name(length, 'a');
        safe_file::FileAside aside;
        ASSERT_EQ(aside.open(file(name)), "") << length;
        const std::string temporary = fs::path(aside.temporaryName()).filename().string();
        EXPECT_EQ(temporary.size(), std::min<size_t>(length, 11)) << temporary;
        EXPECT_NE(temporary, name);
        EXPECT_EQ(safe_file::isMarkedTemporary(temporary), length >= 5) << temporary;
        EXPECT_EQ(temporary[0] == '.', length >= 2) << temporary;
        ASSERT_EQ(aside.write("x"), "");
        ASSERT_EQ(aside.commit(), "");
        EXPECT_EQ(fileText(file(name)), "x");
    }
    for (const char* name : {".kshrc", ".k0000000000", ".kabc", "plain.txt", ".k", ".kAAAAAAAAAAAA"})
        EXPECT_FALSE(safe_file::isMarkedTemporary(name)) << name;
}

// A one-letter name has one letter of 62 for its temporary; none is the name itself,
// which a write that fails would leave behind as if it were the file.
TEST_F(SafeFile, AOneLetterNamesTemporaryIsNeverTheNameItself) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        safe_file::FileAside aside;
        ASSERT_EQ(aside.open(file("a")), "");
        ASSERT_NE(aside.temporaryName(), file("a")) << attempt;
        aside.discard();
        ASSERT_FALSE(fs::exists(file("a"))) << attempt;
    }
}

// What a killed run left aside goes at the next write into the folder; a temporary
// that a live writer holds (in another process or in this one), anyone else's file,
// and a link under a marked name stay.
TEST_F(SafeFile, TemporariesThatAKilledRunLeftAreSwept) {
    // Children that each hold a temporary until they are killed.
    struct Children {
        std::vector<pid_t> pids;
        ~Children() {
            for (pid_t pid : pids) end(pid);
        }
        void end(pid_t pid) {
            if (kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
        }
    } children;
    auto holding = [&](const std::string& target) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        pid_t pid = fork();
        if (pid == 0) {
            safe_file::FileAside aside;
            if (!aside.open(target).empty() || ::write(ends[1], "x", 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        children.pids.push_back(pid);
        char ready = 0;
        EXPECT_EQ(::read(ends[0], &ready, 1), 1);
        close(ends[0]);
        close(ends[1]);
        return pid;
    };
    const pid_t killed = holding(file("killed.isf"));
    holding(file("living.isf"));
    put(".kshrc", "mine");
    const std::string link = safe_file::temporaryNameFor(file("linked.isf"));
    fs::create_symlink(file(".kshrc"), link);
    safe_file::FileAside mine;
    ASSERT_EQ(mine.open(file("mine.csv")), "");
    // Made anew under its name, as a writer by name may do: still this process's own.
    const std::string rewritten = fs::path(mine.temporaryName()).filename().string();
    unlink(mine.temporaryName().c_str());
    put(rewritten, "rewritten");
    children.end(killed);
    std::vector<std::string> before = names();
    ASSERT_EQ(before.size(), 5u);  // killed's, living's, mine's, .kshrc, the link

    ASSERT_EQ(safe_file::writeFile(file("next.txt"), "next"), "");
    std::vector<std::string> after = names();
    EXPECT_EQ(after.size(), before.size());  // killed's gone, next.txt there
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fileText(file(".kshrc")), "mine");
    EXPECT_EQ(fileText(file(rewritten)), "rewritten");
    for (pid_t pid : children.pids) children.end(pid);
    mine.discard();
    unlink(link.c_str());
    ASSERT_EQ(safe_file::writeFile(file("next.txt"), "again"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{".kshrc", "next.txt"}));
}

// The lock is a write lock on a file in the folder (as NFS needs), one holder at a
// time in this process as well as across processes, and a fork child holds none of
// it: once its parent lets go, the folder is free though the child lives on.
TEST_F(SafeFile, AFolderLockHasOneHolderAndStaysWithIt) {
    safe_file::FolderLock first, second;
    ASSERT_EQ(first.lock(folder.string(), 0, nullptr), "");
    EXPECT_TRUE(fs::is_regular_file(file(".lock")));
    EXPECT_EQ(second.lock(folder.string(), 0.05, nullptr),
              "another run still uses " + folder.string() + " after 0.05 s of waiting; try again when it has ended");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        safe_file::FolderLock inChild;
        // The parent's lock still holds against the child...
        bool refused = !inChild.lock(folder.string(), 0, nullptr).empty() && !first.locked();
        first.unlock();
        if (::write(ends[1], refused ? "y" : "n", 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ends[1]);
    char answer = 0;
    ASSERT_EQ(::read(ends[0], &answer, 1), 1);
    close(ends[0]);
    EXPECT_EQ(answer, 'y');
    EXPECT_TRUE(first.locked());
    // ...and the child's unlock of its copy let nothing go; the parent's does.
    EXPECT_NE(second.lock(folder.string(), 0, nullptr), "");
    first.unlock();
    EXPECT_EQ(second.lock(folder.string(), 0, nullptr), "");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    second.unlock();
    unlink(file(".lock").c_str());
    fs::create_symlink(file("elsewhere"), file(".lock"));
    EXPECT_EQ(first.lock(folder.string(), 0, nullptr), "cannot lock " + folder.string() + ": Too many levels of symbolic links");
    EXPECT_FALSE(fs::exists(file("elsewhere")));
}

}  // namespace
