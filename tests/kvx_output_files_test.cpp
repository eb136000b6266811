// The files kvx writes (-o, --csv, --plot) as a user meets them on a full disk or
// pointed at something that is not a file: what was there stays, the run fails.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;
using kit::fileText;
using kit::runKvx;

// Fixture whose tests each begin with a good capture, ch1.isf, in a folder of their own.
// FolderTest::SetUp runs first because the capture writes to a path that file() builds. If the
// capture fails, the ASSERT in SetUp makes googletest skip the test body, so no test works from a
// missing input.
class KvxOutputFiles : public kit::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        kit::CommandRun run = runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf"));
        ASSERT_EQ(run.status, 0) << run.output;
    }
    // Lists what the folder holds, sorted because directory_iterator gives no fixed order. Hidden
    // entries are listed too, so comparing with an exact list also catches a temporary file left
    // behind.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

// A file-size limit of 512 bytes (ulimit -f 1) stands for a full disk: every
// output is larger, so each one fails, and each file that was there stays.
TEST_F(KvxOutputFiles, AFullDiskLeavesEveryFileThatWasThereAndFails) {
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before kvx starts. The text includes the file's own name, so a mix-up between files would
    // show.
    for (const char* name : {"old.isf", "old.csv", "old.svg"}) std::ofstream(file(name)) << "kept " << name;
    struct Case {
        std::string arguments;
        std::vector<std::string> messages;
    };
    const std::string csv = " --csv " + file("old.csv"), plot = " --plot " + file("old.svg");
    // The first case expects a message for each of its three outputs, so a failed -o must not keep
    // the CSV and the plot from being tried. The driver reports the ISF file as E311; the other
    // two carry the system's text for EFBIG.
    const Case cases[] = {
        {"acquire CH2 -o " + file("old.isf") + csv + plot,
         {"Error E311: Error writing to disk. Check for disk full.", "cannot write " + file("old.csv") +
          ": File too large", "cannot write " + file("old.svg") + ": File too large"}},
        {"show " + file("ch1.isf") + csv + plot,
         {"cannot write " + file("old.csv") + ": File too large"}},
        {"clock " + file("ch1.isf") + " --per-point 2e-9 -o " + file("old.isf"), {"Error E311"}},
    };
    for (const Case& c : cases) {
        // The limit is set in the shell that starts kvx, so the test process keeps its own. A
        // write past it raises SIGXFSZ, which kills a process by default; status 1 with messages
        // shows that kvx survives it and reports the error.
        kit::CommandRun run = runKvx("--sim-time virtual --state-dir " + file("state") + " " + c.arguments,
                                     "ulimit -f 1;");
        EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.output;
        for (const std::string& message : c.messages) EXPECT_TRUE(contains(run.output, message)) << run.output;
        for (const char* name : {"old.isf", "old.csv", "old.svg"})
            EXPECT_EQ(fileText(file(name)), std::string("kept ") + name) << c.arguments;
    }
    // An exact list, so a half-written temporary file would fail here. The state entry comes from
    // --state-dir.
    EXPECT_EQ(names(), (std::vector<std::string>{"ch1.isf", "old.csv", "old.isf", "old.svg", "state"}));
}

TEST_F(KvxOutputFiles, AnOutputThatIsNotARegularFileIsRefusedBeforeAnythingIsDone) {
    // Nothing reads this FIFO, so an ordinary open for writing would block for good. The refusal
    // has to come from looking at the file's type first.
    ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
    fs::create_directory(file("folder"));
    std::ofstream(file("target.csv")) << "precious";
    fs::create_symlink(file("target.csv"), file("link.csv"));
    const std::string device = deviceNode();
    struct Case {
        std::string arguments;
        std::string message;
    };
    // The last case pairs a usable -o with a CSV whose folder is missing. That new.isf is absent
    // afterwards shows that all outputs are checked before one is written.
    const Case cases[] = {
        {"acquire CH1 -o " + file("fifo"), "kvx: will not write " + file("fifo") + ": it is a FIFO, not a regular file"},
        {"acquire CH1 -o " + device, "kvx: will not write " + device + ": it is a device, not a regular file"},
        {"acquire CH1 --csv " + file("folder"), "it is a folder, not a regular file"},
        {"acquire CH1 --plot " + file("link.csv"), "it is a symbolic link, not a regular file"},
        {"show " + file("ch1.isf") + " --csv " + file("fifo"), "it is a FIFO"},
        {"clock " + file("ch1.isf") + " --per-point 2e-9 -o " + device, "it is a device"},
        {"acquire CH1 -o " + file("new.isf") + " --csv " + file("missing/ch1.csv"),
         "kvx: cannot write " + file("missing/ch1.csv") + ": there is no folder " + file("missing") + "\n"},
    };
    for (const Case& c : cases) {
        // With --trace a run that reached the bus would say so.
        kit::CommandRun run = runKvx("--trace --sim-time virtual " + c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << run.output;
        EXPECT_FALSE(contains(run.output, "ID?")) << run.output;
    }
    EXPECT_TRUE(fs::is_fifo(file("fifo")));
    EXPECT_TRUE(fs::is_character_file(device));
    EXPECT_TRUE(fs::is_directory(file("folder")));
    // is_symlink looks at the link itself, so a link replaced by a regular file fails here, while
    // a write through the link would change the text of target.csv.
    EXPECT_TRUE(fs::is_symlink(file("link.csv")));
    EXPECT_EQ(fileText(file("target.csv")), "precious");
    EXPECT_FALSE(fs::exists(file("new.isf")));
    // A name that each capture makes is checked before that capture writes any of its files.
    kit::CommandRun pattern = runKvx("--sim-time virtual acquire CH1 CH2 -o '" + file("{source}.isf") + "' --csv '" +
                                     file("missing/{source}.csv") + "'");
    EXPECT_EQ(pattern.status, 1) << pattern.output;
    EXPECT_TRUE(contains(pattern.output, "there is no folder " + file("missing"))) << pattern.output;
    // For CH1 the ISF path is usable and only the CSV path is not, so a check made file by file
    // would leave CH1.isf behind.
    EXPECT_FALSE(fs::exists(file("CH1.isf")));
}

// The driver saves into a hidden temporary file; its messages name the file given.
TEST_F(KvxOutputFiles, TheDriversMessagesNameTheFileTheUserNamed) {
    // Usual Linux file systems take names of up to 255 characters, so the folder itself is created
    // and the failure comes from the driver creating its file inside.
    const std::string deep = file(std::string(130, 'd'));
    fs::create_directory(deep);
    kit::CommandRun run = runKvx("--sim-time virtual acquire CH1 -o " + deep + "/ch1.isf");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "kvx: Error E306: Error creating file '" + deep + "/ch1.isf'.\n")) << run.output;
    EXPECT_FALSE(contains(run.output, "/.k")) << run.output;
    EXPECT_TRUE(fs::is_empty(deep));
}

// The temporary's name is no longer than the target's: a path that the driver's 127
// bytes take is taken whatever the length of its last name.
TEST_F(KvxOutputFiles, APathOfTheLongestLengthIsWrittenWhateverItsLastName) {
    for (const char* name : {"a", "ab.isf", "a-long-name.isf"}) {
        const std::string deep = file(std::string(127 - folder.string().size() - 2 - std::strlen(name), 'd'));
        ASSERT_GT(deep.size(), folder.string().size() + 1);
        fs::create_directory(deep);
        const std::string target = deep + "/" + name;
        ASSERT_EQ(target.size(), 127u);
        kit::CommandRun run = runKvx("--sim-time virtual acquire CH1 -o " + target);
        EXPECT_EQ(run.status, 0) << name << "\n" << run.output;
        EXPECT_EQ(fileText(target).substr(0, 8), ":WFMPRE:") << name;
        fs::remove_all(deep);
    }
}

TEST_F(KvxOutputFiles, ASuccessfulRunReplacesTheFilesWhole) {
    // The old text is much longer than the new table and neither the header nor the numbers
    // contain an x, so writing over it without truncating would leave x's at the end.
    std::ofstream(file("old.csv")) << std::string(100000, 'x');
    kit::CommandRun run = runKvx("--sim-time virtual show " + file("ch1.isf") + " --csv " + file("old.csv"));
    ASSERT_EQ(run.status, 0) << run.output;
    std::string table = fileText(file("old.csv"));
    EXPECT_EQ(table.find('x'), std::string::npos);
    // One header line and 1,000 points make 1,001 line ends.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1001);
    EXPECT_EQ(names(), (std::vector<std::string>{"ch1.isf", "old.csv"}));
}

}  // namespace
