// kvx --json on every command: what a command prints on standard output is JSON, an
// object a line; a failure prints nothing there and one JSON object on standard
// error with the error and the exit status, which is the status kvx exits with.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/serve_kit.h"

namespace {

using kit::contains;

// Each test gets its own run of SetUp, so the files it makes are there before every body, and a
// fatal failure in it keeps the body from running.
class KvxJson : public kit::FolderTest {
protected:
    void SetUp() override {
        kit::FolderTest::SetUp();
        ASSERT_EQ(run("acquire CH1 -o " + file("ch1.isf")).status, 0);
        // The unnamed stream closes at the end of its statement, so the text is on disk before kvx
        // opens the file.
        std::ofstream(file("not-a-folder")) << "x";
        std::ofstream(file("bad.conf")) << "GPIB0 frobnicator\n";
        // A folder stands where the forget row needs something that cannot be treated as a file,
        // which gives that row its "it is a folder" error.
        std::filesystem::create_directories(file("odd-state/instruments.txt"));
    }
    // The state folder is added only when the arguments name none, so the forget row can point at
    // odd-state. The string reaches a shell: callers quote 'ID?' and redirect with < and >.
    kit::SeparateRun run(const std::string& arguments, const std::string& environment = "") const {
        const std::string state = contains(arguments, "--state-dir") ? "" : "--state-dir " + file("state") + " ";
        return kit::runKvxApart("--sim-time virtual " + state + arguments, environment);
    }
    // Every line a JSON object; false when one is not.
    static bool objectLines(const std::string& text, std::vector<nlohmann::json>& objects) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // With exceptions off, bad text gives a discarded value, which is not an object, so an
            // empty or broken line returns false instead of throwing. Empty text has no lines and
            // returns true, so callers check the count themselves.
            nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
            if (!object.is_object()) return false;
            objects.push_back(object);
        }
        return true;
    }
};

TEST_F(KvxJson, EveryCommandSpeaksJsonAndFailsAsOneJsonObject) {
    const std::string isf = file("ch1.isf");
    // The simulated scope sits at address 5 and kvx is told 4, so nothing answers there.
    const std::string elsewhere = "--bus sim:kvx910@5 --address 4 ";
    struct Case {
        std::string success;  // arguments after --json
        std::string key;      // a key its first object has
        std::string failure;
        int status;              // of the failure
        std::string saying;      // in the failure's error
        std::string environment;  // of the failure
    };
    // Status 1 is for a run that fails at its work, 2 for options that exclude each other. The
    // config row has the same arguments on both sides; its environment alone makes the second run
    // fail.
    const Case cases[] = {
        {"acquire CH1 -o " + file("a.isf"), "points", elsewhere + "acquire CH1", 1, "No KVX91X on GPIB0 address 4", ""},
        {"show " + isf, "points", "show " + file("none.isf"), 1, "cannot read", ""},
        {"detail " + isf, "xincr", "detail " + file("not-a-folder"), 1, "is not an ISF waveform file", ""},
        {"clock " + isf + " --per-point 2e-9", "sample_interval", "clock " + file("none.isf"), 1, "cannot read", ""},
        {"info", "driver_version", "--driver " + file("none.so") + " info", 1, "cannot load", ""},
        {"send " + isf + " REF1", "reference", "send " + isf + " REF1 --allocate 2000", 1, "it takes 500, 1000", ""},
        {"convert " + isf + " " + file("c.csv"), "output", "convert " + file("none.isf") + " " + file("c.csv"), 1,
         "cannot read", ""},
        {"measure " + isf, "measures", "measure " + file("none.isf"), 1, "cannot read", ""},
        {"config", "boards", "config", 1, "frobnicator", "KVX_GPIB_CONFIG=" + file("bad.conf")},
        {"forget", "forgotten", "--state-dir " + file("odd-state") + " forget", 1, "it is a folder", ""},
        {"query 'ID?'", "reply", elsewhere + "query 'ID?'", 1, "GPIB0 address 4", ""},
        {"write 'header off'", "message", elsewhere + "write 'header off'", 1, "GPIB0 address 4", ""},
        {"info", "module", "-q info", 2, "--json excludes --quiet", ""},
        {"clock " + isf, "time_per_division", "clock " + isf + " --per-point 1e-6 --per-div 1e-4", 2, "excludes", ""},
    };
    for (const Case& c : cases) {
        kit::SeparateRun success = run("--json " + c.success);
        ASSERT_EQ(success.status, 0) << c.success << "\n" << success.errors;
        std::vector<nlohmann::json> printed;
        ASSERT_TRUE(objectLines(success.output, printed)) << c.success << "\n" << success.output;
        // Guards printed[0] below, since a silent success would pass objectLines.
        ASSERT_FALSE(printed.empty()) << c.success;
        EXPECT_TRUE(printed[0].contains(c.key)) << c.success << "\n" << success.output;

        // A row without an environment passes the empty default of run. The others also move the
        // XDG state folder into the test's own.
        const std::string environment = c.environment.empty() ? "" : "XDG_STATE_HOME=" + file("xdg") + " " + c.environment;
        kit::SeparateRun failure = run("--json " + c.failure, environment);
        EXPECT_EQ(failure.status, c.status) << c.failure << "\n" << failure.errors;
        EXPECT_EQ(failure.output, "") << c.failure;
        std::vector<nlohmann::json> said;
        ASSERT_TRUE(objectLines(failure.errors, said)) << c.failure << "\n" << failure.errors;
        ASSERT_EQ(said.size(), 1u) << c.failure << "\n" << failure.errors;
        // A missing key reads as null here, so this stops the test before the text checks convert
        // a value that is no string.
        ASSERT_TRUE(said[0]["error"].is_string()) << failure.errors;
        EXPECT_TRUE(contains(said[0]["error"], c.saying)) << c.failure << "\n" << failure.errors;
        EXPECT_FALSE(contains(said[0]["error"], "Usage:")) << failure.errors;
        // The process status was compared with the same number above, so the two must agree.
        EXPECT_EQ(said[0]["exit"], c.status) << failure.errors;
    }
}

// Hints and notes stand beside the error; a success's notes come as one object too.
TEST_F(KvxJson, HintsAndNotesComeInTheSameObject) {
    kit::SeparateRun lost = run("--json --bus sim:kvx910@5 --address 4 acquire CH1");
    // Parsing the whole stream as one document throws if anything follows the first object.
    nlohmann::json said = nlohmann::json::parse(lost.errors);
    ASSERT_TRUE(said["hints"].is_array()) << lost.errors;
    EXPECT_TRUE(contains(said["hints"][0], "--search")) << lost.errors;

    kit::SeparateRun found = run("--json --bus sim:kvx910@5 --address 4 --search acquire CH1 -o " + file("f.isf"));
    ASSERT_EQ(found.status, 0) << found.errors;
    said = nlohmann::json::parse(found.errors);
    EXPECT_FALSE(said.contains("error"));
    ASSERT_TRUE(said["notes"].is_array()) << found.errors;
    // The array is searched as dumped text, so the note may stand at any position in it.
    EXPECT_TRUE(contains(said["notes"].dump(), "found the kvx910 at GPIB0 address 5")) << found.errors;
}

// Numbers in their shortest decimal form, and the file of "-" named as "-".
TEST_F(KvxJson, NumbersAreShortAndStandardStreamsAreNamed) {
    // The 1.5 ns asked for is slowed to 2 ns a point; at 50 points a division that is 100 ns, the
    // 1e-07 below. Comparing the exact text also pins the key order.
    kit::SeparateRun clock = run("--json clock " + file("ch1.isf") + " --per-point 1.5e-9 --accept-slower");
    ASSERT_EQ(clock.status, 0) << clock.errors;
    EXPECT_EQ(clock.output, "{\"sample_interval\":2e-09,\"time_per_division\":1e-07}\n");
    // The waveform takes standard output here, so the JSON summary moves to standard error. The
    // file it leaves is the input of the show run below.
    kit::SeparateRun piped = run("--json acquire CH1 -o - > " + file("piped.isf"));
    ASSERT_EQ(piped.status, 0) << piped.errors;
    EXPECT_EQ(nlohmann::json::parse(piped.errors)["file"], "-") << piped.errors;
    kit::SeparateRun shown = run("--json show - < " + file("piped.isf"));
    ASSERT_EQ(shown.status, 0) << shown.errors;
    EXPECT_EQ(nlohmann::json::parse(shown.output)["file"], "-");
}

TEST_F(KvxJson, SimServeSaysWhereItListensAsJson) {
    kit::ServerProcess server;
    std::string printed;
    // A fatal failure inside spawn returns only from spawn; the wrapper ends this test too.
    ASSERT_NO_FATAL_FAILURE(server.spawn(file("serve-errors"),
                                         {"--json", "sim", "serve", "--listen", "127.0.0.1:0", "--socket-listen",
                                          "127.0.0.1:0"},
                                         2, printed));
    std::vector<nlohmann::json> lines;
    ASSERT_TRUE(objectLines(printed, lines)) << printed;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["interface"], "prologix");
    EXPECT_EQ(lines[1]["interface"], "socket");
    // Port 0 lets the system choose a free port, so only the start of the address can be known;
    // rfind from position 0 matches nowhere else.
    for (const auto& line : lines) EXPECT_EQ(line["address"].get<std::string>().rfind("127.0.0.1:", 0), 0u) << printed;
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.errors();
}

}  // namespace
