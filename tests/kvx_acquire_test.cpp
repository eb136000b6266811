// kvx acquire as a user runs it, against the built-in simulated scope on the
// virtual clock: the files it leaves, the summary, and the ways it fails.
#include <filesystem>
#include <fstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;
using kit::runKvx;

using KvxAcquire = kit::FolderTest;

// One run writes all three outputs. The ASSERT on the exit status stops the test before the files
// are opened, since fs::file_size throws when its file is missing.
TEST_F(KvxAcquire, WritesTheIsfFileThePlotAndTheTableAndPrintsASummary) {
    kit::CommandRun run = runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf") + " --plot " +
                                 file("ch1.svg") + " --csv " + file("ch1.csv"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "points: 1000\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "envelope: no\n"));
    EXPECT_TRUE(contains(run.output, "sample interval: 10 us\n"));
    // Even at one byte a point the 1000 points fill 1000 bytes, so only a larger file has room for
    // the text that goes with them.
    EXPECT_GT(fs::file_size(file("ch1.isf")), 1000u);
    std::ifstream svg(file("ch1.svg"));
    std::string picture((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(contains(picture, "class=\"trace\""));
    std::ifstream csv(file("ch1.csv"));
    std::string header;
    std::getline(csv, header);
    EXPECT_EQ(header, "time_s,value_V");
}

// Each row must fail with its own exit status, say every text listed for it and leave no output
// file behind.
TEST_F(KvxAcquire, FailuresNameWhatWentWrong) {
    struct Case {
        std::string arguments;
        int status;
        std::vector<std::string> said;
    };
    // The last two rows are wrong on the command line itself and end with 2; the rows before them
    // end with 1. In the row with kvx910@1 the scope sits at 1 while --address looks at 5. In the
    // next, --bus puts a scope at 2 on board 1, and kvx looks at address 1 because no --address is
    // given.
    const Case cases[] = {
        {"acquire REF2", 1, {"kvx: the scope has no waveform in REF2"}},
        {"acquire CH9", 1, {"kvx: there is no source CH9; this model has CH1, CH2, CH3, CH4, REF1, REF2, REF3, REF4, "
                             "MATH1, MATH2, MATH3\n"}},
        {"--model kvx950 acquire REF3", 1, {"kvx: there is no source REF3; this model has CH1, CH2, REF1, REF2, MATH1\n"}},
        {"--bus sim:kvx910@1 --address 5 acquire CH1", 1,
         {"kvx: No KVX91X on GPIB0 address 5", "use --search"}},
        {"--board 1 --bus sim:kvx910@2 acquire CH1", 1, {"kvx: No KVX91X on GPIB1 address 1"}},
        {"acquire", 2, {"SOURCE is required"}},
        {"--address 31 acquire CH1", 2, {"--address"}},
    };
    for (const Case& c : cases) {
        // -o belongs to acquire, so it follows the row's arguments; the bare "acquire" row then
        // lacks nothing but its SOURCE.
        kit::CommandRun run = runKvx("--sim-time virtual " + c.arguments + " -o " + file("x.isf"));
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        for (const auto& text : c.said) EXPECT_TRUE(contains(run.output, text)) << c.arguments << "\n" << run.output;
        // All rows share x.isf, so this is checked inside the loop, where a leftover can still be
        // tied to its row.
        EXPECT_FALSE(fs::exists(file("x.isf"))) << c.arguments;
    }
}

// The same mismatch that fails in the table above, scope at 1 and --address 5, must succeed once
// --search is given.
TEST_F(KvxAcquire, SearchFindsAScopeThatIsNotWhereTheOptionsSay) {
    kit::CommandRun run = runKvx("--sim-time virtual --bus sim:kvx910@1 --address 5 --search acquire CH2 -o " + file("ch2.isf"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "kvx: searching the bus"));
    EXPECT_TRUE(contains(run.output, "source: CH2"));
}

TEST_F(KvxAcquire, TraceShowsTheCommandsOnTheBus) {
    kit::CommandRun run = runKvx("--sim-time virtual --trace acquire CH1 -o " + file("ch1.isf"));
    // Only the presence of these three writes is checked, not their order or what comes between
    // them.
    EXPECT_TRUE(contains(run.output, "GPIB0 WRITE \"ID?\" END")) << run.output;
    EXPECT_TRUE(contains(run.output, "GPIB0 WRITE \"data:source CH1\" END"));
    EXPECT_TRUE(contains(run.output, "GPIB0 WRITE \"curve?\" END"));
}

// Addressing the scope for "curve?" puts it in remote again: on every build the trace
// ends, after the curve's terminator, with the scope addressed and sent go to local.
TEST_F(KvxAcquire, TheTraceEndsWithTheScopeBackInLocalOnEveryBuild) {
    for (const std::string& model : kit::allModels) {
        kit::CommandRun run =
            runKvx("--model " + model + " --sim-time virtual --trace acquire CH1 -o " + file(model + ".isf"));
        ASSERT_EQ(run.status, 0) << model << "\n" << run.output;
        // Trace and summary arrive in one output. The summary begins at "name: CH1", so cutting
        // there leaves the trace alone.
        const std::string trace = run.output.substr(0, run.output.find("name: CH1"));
        // Searched from the end, because an earlier read in the trace may look the same. The
        // ASSERT that follows matters: substr throws when it is given npos.
        const size_t terminator = trace.rfind("GPIB0 READ \"\\n\" END\n");
        ASSERT_NE(terminator, std::string::npos) << model << "\n" << trace;
        // Compared to the very end of the trace, so one more bus command after GTL would fail. On
        // GPIB a talk address is 64 plus the address and a listen address 32 plus it: 64 is the
        // controller at 0, 33 the scope at 1. GTL acts only on devices addressed to listen, so
        // LAD1 has to come before it.
        EXPECT_EQ(trace.substr(terminator),
                  "GPIB0 READ \"\\n\" END\nGPIB0 CMD 95 UNT, 63 UNL\nGPIB0 CMD 95 UNT, 63 UNL\n"
                  "GPIB0 CMD 64 TAD0, 33 LAD1\nGPIB0 CMD 1 GTL\n")
            << model;
    }
}

}  // namespace
