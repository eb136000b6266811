// Files of the win16 substitute: the OF_PARSE name rule, opening, reading and
// writing, deleting, the disk and read fault switches, and bad file handles.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "win16/files.h"
#include "win16/misuse.h"

namespace fs = std::filesystem;

namespace {

// Every test works in a fresh temporary folder, which is also the working folder.
class Win16Files : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, so the pattern lives in a writable string and afterwards
    // holds the real name. The old working folder is saved before the switch; from then on a
    // relative name such as "wave.isf" resolves inside the fresh folder.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "win16-files-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        previous = fs::current_path();
        fs::current_path(folder);
    }
    // The fault switches and the open-file count outlive a test, so they are reset and checked
    // here before the next one runs. The working folder moves back first, so that the folder being
    // removed is no longer the current one.
    void TearDown() override {
        win16::clearFileFaults();
        EXPECT_EQ(win16::openFileCount(), 0u) << "the test left files open";
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    // Returns the file still open, positioned after the contents; the caller must close it, or
    // TearDown reports it. The contents go out in a single _lwrite, so longer ones belong in
    // createLarge.
    HFILE create(const std::string& name, const std::string& contents) {
        OFSTRUCT ofs;
        HFILE file = OpenFile(name.c_str(), &ofs, OF_CREATE | OF_WRITE);
        EXPECT_NE(file, HFILE_ERROR);
        EXPECT_EQ(_lwrite(file, contents.data(), UINT(contents.size())), contents.size());
        return file;
    }

    // A file larger than one transfer can take, written in pieces.
    void createLarge(const std::string& name, const std::string& contents) {
        HFILE file = create(name, "");
        for (std::size_t done = 0; done < contents.size(); done += 30000) {
            // The last piece is whatever remains: 100000 bytes go out as three pieces of 30000 and
            // one of 10000. Each write continues where the one before it stopped.
            const UINT piece = UINT(std::min<std::size_t>(30000, contents.size() - done));
            EXPECT_EQ(_lwrite(file, contents.data() + done, piece), piece);
        }
        EXPECT_EQ(_lclose(file), 0);
    }

    // Clears the record after counting, so a loop can call this once per round and expect the same
    // number each time.
    static void expectMisuse(std::size_t count) {
        EXPECT_EQ(win16::misuseRecord().size(), count);
        win16::clearMisuseRecord();
    }

    std::string folder;
    fs::path previous;
};

// A name is judged by its resolved full path, not by its own length. The longest accepted path has
// 127 bytes: with a folder of 23 bytes, padding(127) gives 103 x's, and 23 + 1 + 103 = 127. One
// more x is refused, even when the name is given relative to the folder.
TEST_F(Win16Files, ParseAcceptsOrRefusesNamesByTheRule) {
    const std::string parent = fs::path(folder).parent_path().string();
    // x's that make a name in the folder exactly `length` bytes long as a full path.
    auto padding = [&](std::size_t length) { return std::string(length - folder.size() - 1, 'x'); };
    struct Case {
        std::string name;
        std::optional<std::string> fullPath;  // nullopt: refused
    };
    // Control characters, the empty name and a trailing slash are refused. Dots and doubled
    // slashes are folded by text alone, since "sub" and "a/b" don't exist on disk, and ".." at the
    // root stays at the root. Bytes above 0x7F and wildcard characters pass through unchanged.
    const Case cases[] = {
        {"", std::nullopt},
        {"tab\tname.isf", std::nullopt},
        {"bell\x07.isf", std::nullopt},
        {"del\x7F.isf", std::nullopt},
        {"waves/", std::nullopt},
        {"/", std::nullopt},
        {folder + "/" + padding(127), folder + "/" + padding(127)},
        {folder + "/" + padding(128), std::nullopt},
        {padding(127), folder + "/" + padding(127)},
        {padding(128), std::nullopt},
        {"wave.isf", folder + "/wave.isf"},
        {"./wave.isf", folder + "/wave.isf"},
        {"sub/../wave.isf", folder + "/wave.isf"},
        {"a//b/./c.isf", folder + "/a/b/c.isf"},
        {"../wave.isf", parent + "/wave.isf"},
        {"..", parent},
        {".", folder},
        {"/../../x.isf", "/x.isf"},
        {"caf\xC3\xA9.isf", folder + "/caf\xC3\xA9.isf"},
        {"has*star?.isf", folder + "/has*star?.isf"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE("name \"" + c.name + "\" (" + std::to_string(c.name.size()) + " bytes)");
        OFSTRUCT ofs;
        // The filler makes sure that the size, the error code and the path seen below were written
        // by this call. A zero nErrCode could otherwise be left over from a cleared structure.
        std::memset(&ofs, 0xCC, sizeof ofs);
        // OF_PARSE yields 0 on success, which is no open file, so there is nothing to close.
        HFILE result = OpenFile(c.name.c_str(), &ofs, OF_PARSE);
        EXPECT_EQ(ofs.cBytes, 136);
        if (c.fullPath) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ofs.nErrCode, 0);
            EXPECT_EQ(std::string(ofs.szPathName), *c.fullPath);
        } else {
            EXPECT_EQ(result, HFILE_ERROR);
            EXPECT_EQ(ofs.nErrCode, OF_ERROR_INVALID_NAME);
        }
    }
    EXPECT_TRUE(fs::is_empty(folder)) << "parsing touched the disk";
    EXPECT_EQ(win16::openFileCount(), 0u);
}

// The 12 bytes come back as 5, then 7 although 64 were asked for, then 0. A short count is
// therefore normal at the end and only the following 0 says that nothing is left.
TEST_F(Win16Files, WrittenBytesReadBackAndTheEndOfTheFileIsZero) {
    HFILE file = create("wave.isf", "hello, world");
    EXPECT_GE(file, 0);
    EXPECT_EQ(win16::openFileCount(), 1u);
    EXPECT_EQ(_lclose(file), 0);

    OFSTRUCT ofs;
    file = OpenFile("wave.isf", &ofs, OF_READ);
    ASSERT_NE(file, HFILE_ERROR);
    EXPECT_EQ(std::string(ofs.szPathName), folder + "/wave.isf");
    EXPECT_EQ(ofs.nErrCode, 0);
    char buffer[64] = {};
    EXPECT_EQ(_lread(file, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(_lread(file, buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer, 7), ", world");
    EXPECT_EQ(_lread(file, buffer, sizeof buffer), 0) << "end of file";
    EXPECT_EQ(_lclose(file), 0);
}

// 60000 is above 32767, so a count handled as a signed 16-bit number would turn negative here. The
// read asks for 65000 and must report the 60000 that exist.
TEST_F(Win16Files, ALargeTransferIsOneCall) {
    std::string contents(60000, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = char(i * 7);
    EXPECT_EQ(_lclose(create("big.isf", contents)), 0);

    OFSTRUCT ofs;
    HFILE file = OpenFile("big.isf", &ofs, OF_READ);
    std::string back(65000, '\0');
    EXPECT_EQ(_lread(file, back.data(), UINT(back.size())), 60000);
    back.resize(60000);
    EXPECT_EQ(back, contents);
    _lclose(file);
}

TEST_F(Win16Files, SmallReadsThroughTheReadAheadGiveTheFileInOrder) {
    // Pieces of every size across the read-ahead's 64 KiB boundaries, small and large.
    std::string contents(300000, '\0');
    // i * 31 alone repeats every 256 bytes, so a block lost or delivered twice at a 64 KiB
    // boundary would go unnoticed. The slow i / 997 term makes such distant blocks differ.
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = char(i * 31 + i / 997);
    createLarge("long.isf", contents);
    OFSTRUCT ofs;
    HFILE file = OpenFile("long.isf", &ofs, OF_READ);
    std::string back;
    // One round of these sizes takes 152045 bytes. The second round runs into the end: its last
    // read asks for 12345 and gets the remaining 8255.
    const UINT sizes[] = {1, 1000, 7, 40000, 65534, 390, 32768, 12345};
    std::vector<char> buffer(65534);
    for (std::size_t k = 0; back.size() < contents.size(); ++k) {
        const UINT got = _lread(file, buffer.data(), sizes[k % std::size(sizes)]);
        // Stops on an error or an early end; the comparison after the loop then fails instead of
        // the loop running forever.
        if (got == LREAD_ERROR || got == 0) break;
        EXPECT_TRUE(got == sizes[k % std::size(sizes)] || back.size() + got == contents.size()) << k;
        back.append(buffer.data(), got);
    }
    EXPECT_EQ(back, contents);
    EXPECT_EQ(_lread(file, buffer.data(), 10), 0) << "end of file";
    _lclose(file);
}

// The position runs 0, 10 after the read, 15 after the seek, 18 after three more bytes, 21 after
// the write and 25 after the last four. The third argument of _llseek is 1 for the current
// position and 2 for the end, so -2 from the end of 100000 bytes gives 99998.
TEST_F(Win16Files, ASeekOrAWriteAfterAReadActsAtTheReadersPosition) {
    std::string contents(100000, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = char('a' + i % 26);
    createLarge("wave.isf", contents);
    OFSTRUCT ofs;
    HFILE file = OpenFile("wave.isf", &ofs, OF_READWRITE);
    char buffer[16] = {};
    EXPECT_EQ(_lread(file, buffer, 10), 10);
    EXPECT_EQ(_llseek(file, 0, 1), 10) << "the position is after the bytes read, not after those read ahead";
    EXPECT_EQ(_llseek(file, 5, 1), 15);
    EXPECT_EQ(_lread(file, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), contents.substr(15, 3));
    EXPECT_EQ(_lwrite(file, "XYZ", 3), 3) << "at 18";
    EXPECT_EQ(_lread(file, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), contents.substr(21, 4));
    EXPECT_EQ(_llseek(file, -2, 2), 99998);
    EXPECT_EQ(_lread(file, buffer, 16), 2);
    _lclose(file);
    // Repeats the write in the expected text. Comparing the whole reopened file shows that the
    // three bytes landed at 18 and nothing else changed.
    contents.replace(18, 3, "XYZ");
    file = OpenFile("wave.isf", &ofs, OF_READ);
    std::string back(100000, '\0');
    for (std::size_t done = 0; done < back.size(); done += 20000)
        EXPECT_EQ(_lread(file, back.data() + done, 20000), 20000);
    EXPECT_EQ(back, contents);
    _lclose(file);
}

TEST_F(Win16Files, CreateTruncatesAnExistingFile) {
    _lclose(create("wave.isf", "old contents"));
    // Writes nothing, so the size of 0 can only come from the truncation.
    _lclose(create("wave.isf", ""));
    EXPECT_EQ(fs::file_size(folder + "/wave.isf"), 0u);
    // Only the owner's bits are compared, because the umask may take away those of the group and
    // of others.
    EXPECT_EQ(fs::status(folder + "/wave.isf").permissions() & fs::perms::owner_all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Win16Files, OpenFailuresSetTheErrorCode) {
    fs::create_directory(folder + "/sub");
    _lclose(create("wave.isf", "x"));
    struct Case {
        const char* name;
        UINT style;
        WORD code;
    };
    // A missing file and a missing folder have different codes, and a plain file used as a folder
    // counts as a missing path. "sub/" fails by the name rule although the folder exists.
    const Case cases[] = {
        {"missing.isf", OF_READ, OF_ERROR_FILE_NOT_FOUND},
        {"missing.isf", OF_WRITE, OF_ERROR_FILE_NOT_FOUND},
        {"nowhere/new.isf", OF_CREATE | OF_WRITE, OF_ERROR_PATH_NOT_FOUND},
        {"wave.isf/new.isf", OF_CREATE | OF_WRITE, OF_ERROR_PATH_NOT_FOUND},
        {"sub", OF_READ, OF_ERROR_ACCESS_DENIED},
        {"sub/", OF_CREATE | OF_WRITE, OF_ERROR_INVALID_NAME},
        {"missing.isf", OF_DELETE, OF_ERROR_FILE_NOT_FOUND},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        OFSTRUCT ofs;
        EXPECT_EQ(OpenFile(c.name, &ofs, c.style), HFILE_ERROR);
        EXPECT_EQ(ofs.nErrCode, c.code);
    }
    // OF_WRITE without OF_CREATE must not bring the file into being.
    EXPECT_FALSE(fs::exists(folder + "/missing.isf"));
    EXPECT_TRUE(fs::exists(folder + "/wave.isf"));
}

TEST_F(Win16Files, AWriteNeverGoesThroughALink) {
    _lclose(create("target.isf", "precious"));
    fs::create_symlink(folder + "/target.isf", folder + "/link.isf");
    for (UINT style : {UINT(OF_CREATE | OF_WRITE), UINT(OF_WRITE), UINT(OF_READWRITE)}) {
        OFSTRUCT ofs;
        EXPECT_EQ(OpenFile("link.isf", &ofs, style), HFILE_ERROR) << style;
        EXPECT_EQ(ofs.nErrCode, OF_ERROR_ACCESS_DENIED) << style;
    }
    // The 8 bytes of "precious" are still there, so even the create style failed before truncating
    // the target.
    EXPECT_EQ(fs::file_size(folder + "/target.isf"), 8u);
    OFSTRUCT ofs;
    HFILE read = OpenFile("link.isf", &ofs, OF_READ);  // reading through it is harmless
    EXPECT_NE(read, HFILE_ERROR);
    _lclose(read);
}

TEST_F(Win16Files, DeleteRemovesTheFile) {
    _lclose(create("wave.isf", "x"));
    OFSTRUCT ofs;
    // A successful delete returns 1, which is not a handle and must not be closed.
    EXPECT_EQ(OpenFile("wave.isf", &ofs, OF_DELETE), 1);
    EXPECT_EQ(std::string(ofs.szPathName), folder + "/wave.isf");
    EXPECT_FALSE(fs::exists(folder + "/wave.isf"));
}

TEST_F(Win16Files, AFullDiskWritesShort) {
    OFSTRUCT ofs;
    HFILE file = OpenFile("wave.isf", &ofs, OF_CREATE | OF_WRITE);
    // Of the 10 bytes allowed, the first write takes 6, the second gets the remaining 4 and the
    // third 0. A full disk shows as a short count, not as LREAD_ERROR. After clearing, 2 more
    // bytes make 12.
    win16::setDiskFullAfter(10);
    EXPECT_EQ(_lwrite(file, "abcdef", 6), 6);
    EXPECT_EQ(_lwrite(file, "ghijkl", 6), 4);
    EXPECT_EQ(_lwrite(file, "mnopqr", 6), 0);
    win16::clearFileFaults();
    EXPECT_EQ(_lwrite(file, "st", 2), 2);
    _lclose(file);
    EXPECT_EQ(fs::file_size(folder + "/wave.isf"), 12u);
}

TEST_F(Win16Files, AReadErrorIsNotTheEndOfTheFile) {
    _lclose(create("wave.isf", "data"));
    OFSTRUCT ofs;
    HFILE file = OpenFile("wave.isf", &ofs, OF_READ);
    char buffer[8];
    win16::setReadsFail(true);
    EXPECT_EQ(_lread(file, buffer, sizeof buffer), LREAD_ERROR);
    win16::setReadsFail(false);
    // The failed read left the position alone, so all 4 bytes are still to come.
    EXPECT_EQ(_lread(file, buffer, sizeof buffer), 4);
    EXPECT_EQ(_lread(file, buffer, sizeof buffer), 0);
    EXPECT_EQ(_lwrite(file, "x", 1), LREAD_ERROR) << "opened for reading only";
    _lclose(file);

    file = OpenFile("wave.isf", &ofs, OF_WRITE);
    EXPECT_EQ(_lread(file, buffer, sizeof buffer), LREAD_ERROR) << "opened for writing only";
    _lclose(file);
    EXPECT_TRUE(win16::misuseRecord().empty()) << "errors of the system are not misuse";
}

TEST_F(Win16Files, BadHandlesFailAndAreRecorded) {
    HFILE closed = create("wave.isf", "x");
    _lclose(closed);
    char buffer[4];
    // No file is open during the loop, so every number in the list is a bad handle. Each round
    // makes three calls and so leaves three records.
    for (HFILE bad : {closed, HFILE(0), HFILE(3), HFILE(77), HFILE_ERROR}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(_lread(bad, buffer, sizeof buffer), LREAD_ERROR);
        EXPECT_EQ(_lwrite(bad, "x", 1), LREAD_ERROR);
        EXPECT_EQ(_lclose(bad), HFILE_ERROR);
        expectMisuse(3);
    }
}

// The number of a closed file goes to the next one opened, here while another file stays open. A
// handle kept after closing may thus name a different file; global memory handles behave
// differently.
TEST_F(Win16Files, AClosedHandleIsHandedOutAgain) {
    HFILE first = create("a.isf", "");
    HFILE second = create("b.isf", "");
    EXPECT_NE(second, first);
    _lclose(first);
    HFILE third = create("c.isf", "");
    EXPECT_EQ(third, first);
    _lclose(second);
    _lclose(third);
}

}  // namespace
