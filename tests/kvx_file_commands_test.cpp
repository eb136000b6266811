// kvx show, detail and clock on a file that kvx acquire wrote, as a user runs them.
#include <filesystem>
#include <fstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;
using kit::runKvx;

// Checks the commands that work on a waveform file by running them on one acquired file and
// looking for lines of their output. The folder is made once for the whole suite, with ch1.isf as
// the good input and text.isf as the bad one, and is removed after the last test. Since the tests
// share it, each writes its results under other names and leaves those two files as they are.
// Summary lines and kvx's own messages are both looked for in the same captured output.
class KvxFileCommands : public ::testing::Test {
protected:
    // Googletest calls this once, before the first test of the suite, which saves an acquisition
    // per test. The process id in the folder's name keeps test programs that run at the same time
    // out of each other's files.
    static void SetUpTestSuite() {
        folder = fs::path(::testing::TempDir()) / ("kvx-files-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        kit::CommandRun run = runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf"));
        ASSERT_EQ(run.status, 0) << run.output;
        std::ofstream(file("text.isf")) << "not a waveform\n";
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }
    static std::string file(const std::string& name) { return (folder / name).string(); }

    static fs::path folder;
};

// A static member that is not inline needs this one definition outside the class. The path is
// empty until SetUpTestSuite assigns it, so file() must not be used before then.
fs::path KvxFileCommands::folder;

TEST_F(KvxFileCommands, ShowPrintsTheSummaryOfTheFile) {
    kit::CommandRun run = runKvx("show " + file("ch1.isf") + " --plot " + file("show.svg"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "points: 1000\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "sample interval: 10 us\n"));
    EXPECT_TRUE(fs::exists(file("show.svg")));
}

TEST_F(KvxFileCommands, DetailPrintsTheValuesTheDriverWouldSend) {
    kit::CommandRun run = runKvx("detail " + file("ch1.isf"));
    EXPECT_EQ(run.status, 0) << run.output;
    // This is the 10 us sample interval that show prints for the same file, here in the form with
    // an exponent.
    EXPECT_TRUE(contains(run.output, "XINCR: 1.0000E-5 S/Pt\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "YZERO: 0.0E+0 V\n"));
}

TEST_F(KvxFileCommands, ClockKeepsALadderValueAndOffersTheSlowerOne) {
    struct Case {
        std::string arguments;
        int status;
        std::string interval;
    };
    // A division has 50 points, so 1e-7 s/div is 2e-9 s per point. The odd values land just below
    // a step: 4.999503203e-06 / 50 and 1 / 10000990 are both about 9.999e-8, and are expected to
    // be taken as 1e-07 without --accept-slower. By contrast 1.5e-9 is too far from 2e-9 and is
    // refused without that option. In the refused rows the third field holds text from the message
    // instead of an interval.
    const Case cases[] = {
        {"--check", 0, "sample interval: 1e-05\n"},
        {"--per-point 2e-9", 0, "sample interval: 2e-09\n"},
        {"--per-point 1.5e-9 --accept-slower", 0, "sample interval: 2e-09\n"},
        {"--per-div 1e-7", 0, "time per division: 1e-07\n"},
        // Answered as a person who types and presses Ok: one conversion of the value.
        {"--per-div 4.999503203e-06", 0, "sample interval: 1e-07\n"},
        {"--frequency 10000990", 0, "sample interval: 1e-07\n"},
        {"--per-point 1.5e-9", 1, "which --accept-slower would take"},
        {"--per-point 0.5", 1, "Is 0.2 sec/point acceptable?"},
        {"--per-point 0.5 --accept-slower", 0, "sample interval: 0.2\n"},
    };
    for (const Case& c : cases) {
        kit::CommandRun run = runKvx("clock " + file("ch1.isf") + " " + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, c.interval)) << c.arguments << "\n" << run.output;
        // A refused interval prints no summary.
        EXPECT_EQ(contains(run.output, "sample interval:"), c.status == 0) << c.arguments << "\n" << run.output;
    }
}

TEST_F(KvxFileCommands, AWaveformSentToAReferenceComesBackWithTheSameLevelsAndScaling) {
    // Every runKvx is a new run of the command, so what send stores in REF1 would be gone by the
    // next one. Passing the same --sim-state folder to both carries the simulated scope's memory
    // across.
    const std::string kept = "--sim-time virtual --sim-state " + file("state") + " ";
    fs::create_directories(file("state"));
    // The allocation equals the 1000 points of the file, so the whole waveform fits and the two
    // CSV files can agree line for line.
    kit::CommandRun sent = runKvx(kept + "send " + file("ch1.isf") + " REF1 --allocate 1000");
    ASSERT_EQ(sent.status, 0) << sent.output;
    kit::CommandRun back = runKvx(kept + "acquire REF1 -o " + file("ref1.isf"));
    ASSERT_EQ(back.status, 0) << back.output;
    EXPECT_EQ(runKvx("show " + file("ch1.isf") + " --csv " + file("ch1.csv")).status, 0);
    EXPECT_EQ(runKvx("show " + file("ref1.isf") + " --csv " + file("ref1.csv")).status, 0);
    EXPECT_EQ(kit::fileText(file("ch1.csv")), kit::fileText(file("ref1.csv")));

    // Without the kept state the reference is empty again.
    kit::CommandRun fresh = runKvx("--sim-time virtual acquire REF1 -o " + file("empty.isf"));
    EXPECT_EQ(fresh.status, 1);
    EXPECT_TRUE(contains(fresh.output, "no waveform in REF1")) << fresh.output;
}

TEST_F(KvxFileCommands, SendRefusesWhatTheScopeCannotTake) {
    struct Case {
        std::string arguments;
        int status;
        std::string said;
    };
    // Which lengths are allowed depends on the model: 2500 is in the kvx910's list but is refused
    // on the kvx250, and the kvx950 takes no allocation at all. The options stand after the
    // reference here, and --model still has to count. The last row leaves the reference out, which
    // makes it a usage error with status 2 instead of 1.
    const Case cases[] = {
        {"REF9", 1, "no reference memory REF9"},
        {"REF2 --allocate 777", 1,
         "kvx: REF2 cannot be allocated with 777 points; it takes 500, 1000, 2500, 5000, 15000, 50000 or 75000 on "
         "the kvx910\n"},
        {"REF1 --allocate 2500 --model kvx250", 1,
         "kvx: REF1 cannot be allocated with 2500 points; it takes 500, 1000 or 2000 on the kvx250\n"},
        {"REF1 --allocate 1000 --model kvx950", 1,
         "kvx: REF1 cannot be allocated on the kvx950, whose reference memories have one length\n"},
        {"REF2 --markers 5", 2, "--markers takes A:B"},
        {"", 2, "REF is required"},
    };
    for (const Case& c : cases) {
        kit::CommandRun run = runKvx("--sim-time virtual send " + file("ch1.isf") + " " + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, c.said)) << c.arguments << "\n" << run.output;
    }
}

TEST_F(KvxFileCommands, AFileThatIsNotIsfIsAClearError) {
    for (const char* command : {"show", "detail", "clock", "send"}) {
        // send also needs a reference; without one it would stop with status 2 for the missing
        // argument and never get to the file's contents.
        std::string extra = std::string(command) == "send" ? " REF1" : "";
        kit::CommandRun run = runKvx("--sim-time virtual " + std::string(command) + " " + file("text.isf") + extra);
        EXPECT_EQ(run.status, 1) << command << "\n" << run.output;
        EXPECT_TRUE(contains(run.output, "is not an ISF waveform file")) << command << "\n" << run.output;
    }
    kit::CommandRun missing = runKvx("show " + file("missing.isf"));
    EXPECT_EQ(missing.status, 1);
}

// A name longer than the waveform record holds is cut, and said so; a file read is
// named by its own name, not by the folders of its path.
TEST_F(KvxFileCommands, ANameCutToTheRecordIsSaidAndAFileIsNamedByItsOwnName) {
    kit::CommandRun named =
        runKvx("--sim-time virtual acquire CH1 --name a_rather_long_waveform_name -o " + file("long.isf"));
    ASSERT_EQ(named.status, 0) << named.output;
    // The first 14 characters of the name are "a_rather_long_", with the last underscore included.
    // Cutting is only a notice, so the status stays 0 and the file is written.
    EXPECT_TRUE(contains(named.output, "name: a_rather_long_\n")) << named.output;
    EXPECT_TRUE(contains(named.output, "kvx: the waveform's name \"a_rather_long_waveform_name\" is cut to the 14 "
                                       "characters a waveform record holds: \"a_rather_long_\"\n"))
        << named.output;
    kit::CommandRun plain = runKvx("--sim-time virtual acquire CH1 --name probe -o " + file("probe.isf"));
    EXPECT_FALSE(contains(plain.output, "is cut")) << plain.output;

    fs::create_directories(file("a/folder/deep/enough"));
    // The copy lies under a path much longer than 14 characters while its own name, ch1.isf, has
    // 7. If the path went into the name, the name would be cut and the checks below would fail.
    fs::copy_file(file("ch1.isf"), file("a/folder/deep/enough/ch1.isf"), fs::copy_options::overwrite_existing);
    kit::CommandRun shown = runKvx("show " + file("a/folder/deep/enough/ch1.isf"));
    ASSERT_EQ(shown.status, 0) << shown.output;
    // A match at position 0 means the output starts with the name line, so no notice may come
    // before it.
    EXPECT_EQ(shown.output.rfind("name: ch1.isf\n", 0), 0u) << shown.output;
    EXPECT_FALSE(contains(shown.output, "is cut")) << shown.output;
    fs::copy_file(file("ch1.isf"), file("a_file_named_at_length.isf"), fs::copy_options::overwrite_existing);
    kit::CommandRun longName = runKvx("show " + file("a_file_named_at_length.isf"));
    // Here the file's own name is too long, and the notice has to come first, ahead of the
    // summary. The cut falls after "a_file_named_a", which is 14 characters.
    EXPECT_EQ(longName.output.rfind("kvx: the waveform's name \"a_file_named_at_length.isf\" is cut to the 14 "
                                    "characters a waveform record holds: \"a_file_named_a\"\n",
                                    0),
              0u)
        << longName.output;
}

}  // namespace
