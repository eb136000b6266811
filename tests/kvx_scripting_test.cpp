// kvx in a script: --json summaries whose numbers are those of the ISF file, -q,
// "-" for standard input and output, several sources in one run and repeated
// captures, and the waveform's name kept in the summary, the plot and the JSON.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;

// What an ISF file says of its waveform, read from its header and curve block.
struct IsfFile {
    std::string wfid;
    // Points as NR_PT gives them. A header without that key leaves -999 here, not 0, so the
    // ASSERT_GT on points stops a test that read a broken file.
    long points = 0;
    bool envelope = false;
    double xincr = 0, ymult = 0, yoff = 0, yzero = 0;
    std::vector<int> levels;
    // Turns a stored level into volts by the header's own scale. With YMULT 0.04, YOFF 0 and YZERO
    // 0, level 25 is (25 - 0) * 0.04 + 0 = 1 V.
    double volts(int level) const { return (level - yoff) * ymult + yzero; }
};

// Reads the file with plain regular expressions and byte offsets, not with kvx's own reader, so
// the numbers the tests compare against do not come from the program under test. Text that is
// absent leaves wfid empty, a missing number becomes -999, and a file without a curve block comes
// back with no levels.
IsfFile readIsfFile(const std::string& bytes) {
    IsfFile isf;
    // Finds a number by its key, which must follow a ";" and be followed by a space, so a key that
    // is the tail of a longer word is not taken for it. The pattern also takes exponents, as in
    // "XINCR 2.0000E-9".
    auto number = [&bytes](const std::string& key) {
        std::smatch match;
        std::regex pattern(";" + key + " (-?[0-9.E+-]+)");
        return std::regex_search(bytes, match, pattern) ? std::stod(match[1]) : -999.0;
    };
    std::smatch match;
    if (std::regex_search(bytes, match, std::regex("WFID \"([^\"]*)\""))) isf.wfid = match[1];
    isf.points = long(number("NR_PT"));
    isf.envelope = contains(bytes, ";PT_FMT ENV");
    isf.xincr = number("XINCR");
    isf.ymult = number("YMULT");
    isf.yoff = number("YOFF");
    isf.yzero = number("YZERO");
    // The block is "CURVE #", one digit that says how many digits the length has, the length, then
    // the bytes. In "CURVE #41000" the 4 stands at block + 7, the length 1000 starts at block + 8
    // and the first level is at block + 12.
    size_t block = bytes.find("CURVE #");
    if (block == std::string::npos) return isf;
    size_t digits = size_t(bytes[block + 7] - '0');
    size_t length = std::stoul(bytes.substr(block + 8, digits));
    // A level is one signed byte, so byte 0xE7 is -25, not 231. The cast is explicit because the
    // signedness of plain char depends on the platform.
    for (size_t i = 0; i < length; ++i) isf.levels.push_back(static_cast<signed char>(bytes[block + 8 + digits + i]));
    return isf;
}

// Runs kvx as a separate process and reads back what it printed and wrote. Runs of one test share
// the state folder inside the test's folder, so what one run remembers there, such as a found
// address, is there for the next.
class KvxScripting : public kit::FolderTest {
protected:
    // The arguments pass through a shell, which is why tests can append redirections and pipes to
    // them. The options put in front reach the first kvx of a pipeline and no other; a second one
    // must be given its own.
    kit::SeparateRun run(const std::string& arguments) const {
        return kit::runKvxApart("--sim-time virtual --state-dir " + file("state") + " " + arguments);
    }
    // The run's standard output as JSON objects, one a line.
    static std::vector<nlohmann::json> objects(const std::string& output) {
        std::vector<nlohmann::json> read;
        std::istringstream lines(output);
        // A line that is not a whole JSON value makes parse throw, which fails the test, so stray
        // text among the objects does not go unnoticed.
        for (std::string line; std::getline(lines, line);) read.push_back(nlohmann::json::parse(line));
        return read;
    }
    // The tolerance is relative with a small absolute floor, so an expected 0 does not demand an
    // exact match. For 3 V it is about 0.0003 V; for an interval of 2e-9 the floor rules, with
    // 2e-13 + 1e-12 = 1.2e-12.
    static void expectNear(double actual, double expected, const std::string& what) {
        EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-4 + 1e-12) << what;
    }
};

// The same waveform is summarised three ways: as it is acquired, from its file, and from standard
// input. The three summaries must agree with the numbers read straight from the file's header and
// levels.
TEST_F(KvxScripting, JsonSummariesCarryTheNumbersOfTheIsfFile) {
    struct Case {
        std::string arguments;  // of the acquisition
    };
    // Besides two plain channels, the cases take an envelope, a computed waveform of another model
    // and a record length of 2500, so that neither one format nor one length is built into the
    // summary.
    const Case cases[] = {{"acquire CH1"}, {"acquire CH2"}, {"--sim mode=envelope acquire CH1"},
                          {"--model kvx950 acquire MATH1"}, {"--model kvx270 --sim record-length=2500 acquire CH1"}};
    for (const Case& c : cases) {
        const std::string isfFile = file("w.isf");
        kit::SeparateRun acquired = run("--json " + c.arguments + " -o " + isfFile);
        ASSERT_EQ(acquired.status, 0) << c.arguments << "\n" << acquired.errors;
        IsfFile isf = readIsfFile(kit::fileText(isfFile));
        ASSERT_GT(isf.points, 0) << c.arguments;
        kit::SeparateRun shown = run("--json show " + isfFile);
        ASSERT_EQ(shown.status, 0) << shown.errors;
        kit::SeparateRun piped = run("--json show - < " + isfFile);
        ASSERT_EQ(piped.status, 0) << piped.errors;
        for (const auto& output : {acquired.output, shown.output, piped.output}) {
            std::vector<nlohmann::json> read = objects(output);
            ASSERT_EQ(read.size(), 1u) << c.arguments << "\n" << output;
            const nlohmann::json& json = read[0];
            EXPECT_EQ(json["points"], isf.points) << c.arguments;
            EXPECT_EQ(json["envelope"], isf.envelope) << c.arguments;
            expectNear(json["sample_interval"], isf.xincr, c.arguments + " sample_interval");
            // The duration counts a full interval for the last point too: 1000 points 2 ns apart
            // last 2 us, not 1.998 us.
            expectNear(json["duration"], isf.xincr * double(isf.points), c.arguments + " duration");
            expectNear(json["volts_per_level"], isf.ymult, c.arguments + " volts_per_level");
            // The extremes are sought among raw levels and converted afterwards. The lowest level
            // is the lowest voltage as long as YMULT is positive.
            auto [low, high] = std::minmax_element(isf.levels.begin(), isf.levels.end());
            expectNear(json["minimum"], isf.volts(*low), c.arguments + " minimum");
            expectNear(json["maximum"], isf.volts(*high), c.arguments + " maximum");
            expectNear(json["peak_to_peak"], isf.volts(*high) - isf.volts(*low), c.arguments + " peak_to_peak");
            expectNear(json["value_of_level_0"], isf.volts(0), c.arguments + " value_of_level_0");
        }
        // The file the summary names is the one written; the source is the acquisition's.
        EXPECT_EQ(objects(acquired.output)[0]["file"], isfFile);
        EXPECT_TRUE(objects(acquired.output)[0].contains("source"));
        // A waveform from standard input has no path, so the summary repeats the "-" it was called
        // with.
        EXPECT_EQ(objects(piped.output)[0]["file"], "-");
    }
}

TEST_F(KvxScripting, DetailClockAndInfoSpeakJsonToo) {
    ASSERT_EQ(run("acquire CH1 -o " + file("ch1.isf")).status, 0);
    IsfFile isf = readIsfFile(kit::fileText(file("ch1.isf")));
    kit::SeparateRun detail = run("--json detail " + file("ch1.isf"));
    ASSERT_EQ(detail.status, 0) << detail.errors;
    // The whole output is parsed at once, so it must be a single JSON value with nothing before or
    // after it.
    nlohmann::json values = nlohmann::json::parse(detail.output);
    expectNear(values["xincr"], isf.xincr, "xincr");
    // yscale spans 25 levels, where YMULT is the step of one: a YMULT of 0.04 gives a yscale of 1.
    expectNear(values["yscale"], isf.ymult * 25, "yscale");
    EXPECT_EQ(values["yoff"], isf.yoff);
    expectNear(values["yzero"], isf.yzero, "yzero");

    // The 1.5 ns asked for is not what comes out: --accept-slower lets kvx settle on the slower 2
    // ns. The time per division follows as 50 points of it, 50 * 2e-9 = 1e-7 s.
    kit::SeparateRun clock = run("--json clock " + file("ch1.isf") + " --per-point 1.5e-9 --accept-slower");
    ASSERT_EQ(clock.status, 0) << clock.errors;
    values = nlohmann::json::parse(clock.output);
    EXPECT_DOUBLE_EQ(values["sample_interval"], 2e-9);
    EXPECT_DOUBLE_EQ(values["time_per_division"], 1e-7);

    // What the three driver builds report of themselves. The spaces around the versions belong to
    // the strings, which are compared exactly.
    const struct {
        const char* model;
        int maxRecordLength;
        const char* version;
    } builds[] = {{"kvx910", 75000, " 3.01.00 "}, {"kvx950", 1000, " 3.00 "}, {"kvx270", 15000, " 3.01.00 "}};
    for (const auto& build : builds) {
        kit::SeparateRun info = run("--json --model " + std::string(build.model) + " info");
        ASSERT_EQ(info.status, 0) << info.errors;
        values = nlohmann::json::parse(info.output);
        EXPECT_EQ(values["limits"]["max_record_length"], build.maxRecordLength) << build.model;
        EXPECT_EQ(values["limits"]["highest_level"], 127) << build.model;
        EXPECT_EQ(values["driver_version"], build.version) << build.model;
        EXPECT_EQ(values["valid_buses"], 1) << build.model;
    }
}

TEST_F(KvxScripting, QuietPrintsNothingButErrors) {
    kit::SeparateRun quiet = run("-q acquire CH1 -o " + file("ch1.isf"));
    EXPECT_EQ(quiet.status, 0) << quiet.errors;
    // Both streams are checked, since a summary moved to standard error would not be quiet either.
    EXPECT_EQ(quiet.output, "");
    EXPECT_EQ(quiet.errors, "");
    EXPECT_TRUE(fs::exists(file("ch1.isf")));
    // What the command is run for stays: a query's reply.
    kit::SeparateRun asked = run("-q query 'ID?'");
    EXPECT_EQ(asked.status, 0) << asked.errors;
    EXPECT_EQ(asked.output, "ID ORN/KVX 910,V1.2\n");
    kit::SeparateRun failed = run("-q show " + file("none.isf"));
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(contains(failed.errors, "no such file")) << failed.errors;
    // Notes of what is done meanwhile go too: a retry, an address an earlier search found.
    ASSERT_EQ(run("--bus sim:kvx910@7 --search acquire CH1 -o " + file("a.isf")).status, 0);
    // The first run relies on the address the search above stored in the state folder; the second
    // also has a message refused and must still succeed with its one retry. Both would have
    // something to note without -q.
    for (const std::string& arguments : {"--bus sim:kvx910@7 -q acquire CH1 -o " + file("b.isf"),
                                         "--bus sim:kvx910@7 -q --retries 1 --sim refuse-message=3 acquire CH1 -o " +
                                             file("c.isf")}) {
        kit::SeparateRun noted = run(arguments);
        EXPECT_EQ(noted.status, 0) << arguments << "\n" << noted.errors;
        EXPECT_FALSE(contains(noted.errors, "using GPIB0 address 7")) << noted.errors;
        EXPECT_FALSE(contains(noted.errors, "retrying")) << noted.errors;
    }
    // The counterpart without -q: the note does appear here, which shows that it was -q that
    // silenced it above and not a forgotten address.
    kit::SeparateRun unquiet = run("--bus sim:kvx910@7 acquire CH1 -o " + file("b.isf"));
    EXPECT_TRUE(contains(unquiet.errors, "kvx: using GPIB0 address 7")) << unquiet.errors;
}

// Standard output is written as a file is: a write or flush that fails is a failure,
// said once, whatever put the bytes there.
TEST_F(KvxScripting, AStandardOutputThatCannotBeWrittenFailsTheCommand) {
    const std::string isf = file("ch1.isf");
    // The order matters: the acquisitions with -o to a file leave the waveform that "show" reads
    // further on. The commands cover waveform bytes, tables, summaries, replies, settings and
    // help.
    for (const std::string& command : std::vector<std::string>{"acquire CH1 -o -", "acquire CH1 --csv -", "--json acquire CH1 -o " + isf, "acquire CH1 -o " + isf,
          "query 'ID?'", "show " + isf, "config", "--help", "--version"}) {
        // On Linux /dev/full takes the open but fails writes with "No space left on device", so
        // the error may show as late as the flush at the end.
        kit::SeparateRun full = run(command + " >/dev/full");
        EXPECT_EQ(full.status, 1) << command << "\n" << full.errors;
        // With --json the failure is itself a JSON object, still on standard error, and carries
        // the exit status.
        const std::string said = command.rfind("--json", 0) == 0
                                     ? "{\"error\":\"cannot write standard output: No space left on device\",\"exit\":1}\n"
                                     : "kvx: cannot write standard output: No space left on device\n";
        // Exactly one occurrence: a failed write must not be reported again when the flush fails
        // too.
        EXPECT_EQ(kit::occurrences(full.errors, said), 1u) << command << "\n" << full.errors;
    }
    // A failure of its own keeps its status and reason.
    kit::SeparateRun refused = run("show " + file("none.isf") + " >/dev/full");
    EXPECT_EQ(refused.status, 1);
    // Nothing was due on standard output here, so the full device must not replace the missing
    // file as the reason.
    EXPECT_FALSE(contains(refused.errors, "standard output")) << refused.errors;
}

TEST_F(KvxScripting, StandardOutputTakesOneFileAndStandardInputGivesOne) {
    ASSERT_EQ(run("acquire CH1 -o " + file("ch1.isf")).status, 0);
    const std::string isf = kit::fileText(file("ch1.isf"));
    // The same waveform on standard output; its summary moves to standard error.
    kit::SeparateRun toOutput = run("acquire CH1 -o -");
    ASSERT_EQ(toOutput.status, 0) << toOutput.errors;
    // Compared byte for byte with the file of the earlier run, so a summary line mixed into the
    // output would show.
    EXPECT_EQ(toOutput.output, isf);
    EXPECT_TRUE(contains(toOutput.errors, "points: 1000\n")) << toOutput.errors;
    EXPECT_FALSE(fs::exists("-"));

    kit::SeparateRun table = run("show - --csv - < " + file("ch1.isf"));
    ASSERT_EQ(table.status, 0) << table.errors;
    EXPECT_EQ(table.output.rfind("time_s,value_V\n", 0), 0u) << table.output.substr(0, 80);
    // One heading line and 1000 points make 1001 lines.
    EXPECT_EQ(std::count(table.output.begin(), table.output.end(), '\n'), 1001);

    kit::SeparateRun plot = run("acquire CH2 -o " + file("ch2.isf") + " --plot -");
    ASSERT_EQ(plot.status, 0) << plot.errors;
    EXPECT_EQ(plot.output.rfind("<?xml", 0) == 0 || plot.output.rfind("<svg", 0) == 0, true)
        << plot.output.substr(0, 80);

    // "-" serves as input and output in one command; the new interval must appear in the header of
    // the ISF that comes out.
    kit::SeparateRun clock = run("clock - --per-point 2e-9 -o - < " + file("ch1.isf"));
    ASSERT_EQ(clock.status, 0) << clock.errors;
    EXPECT_TRUE(contains(clock.output, ";XINCR 2.0000E-9;")) << clock.output.substr(0, 200);

    // Sent from standard input, the waveform comes back with the same levels.
    const std::string kept = "--sim-state " + file("scope") + " ";
    // Each run is a process of its own, so the simulated scope keeps its references in this
    // folder; that is how REF1, sent by one run, can be acquired by the next.
    fs::create_directories(file("scope"));
    kit::SeparateRun sent = run(kept + "send - REF1 --allocate 1000 < " + file("ch1.isf"));
    ASSERT_EQ(sent.status, 0) << sent.errors;
    EXPECT_EQ(sent.output, "sent standard input to REF1\n");
    ASSERT_EQ(run(kept + "acquire REF1 -o " + file("ref1.isf")).status, 0);
    // The levels are compared and not the bytes, as the headers of the two files need not agree.
    EXPECT_EQ(readIsfFile(kit::fileText(file("ref1.isf"))).levels, readIsfFile(isf).levels);
    // Through a pipe between two runs of the same kept scope: the reading run takes
    // its input before the scope, which the writing run holds until it ends.
    const std::string reader = std::string(KVX_BINARY_DIR) + "/kvx --sim-time virtual --state-dir " + file("state") +
                               " --lock-wait 5 " + kept;
    // Both sides wait for the scope's lock, as either may find it held by the other. The status
    // and the output are those of the last command in the pipeline, the sender.
    kit::SeparateRun piped = run("--lock-wait 5 " + kept + "acquire REF1 -o - | " + reader + "send - REF2 --allocate 1000");
    ASSERT_EQ(piped.status, 0) << piped.errors;
    EXPECT_EQ(piped.output, "sent standard input to REF2\n");
    ASSERT_EQ(run(kept + "acquire REF2 -o " + file("ref2.isf")).status, 0);
    EXPECT_EQ(readIsfFile(kit::fileText(file("ref2.isf"))).levels, readIsfFile(isf).levels);

    kit::SeparateRun empty = run("show - < /dev/null");
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(contains(empty.errors, "kvx: standard input is not an ISF waveform file")) << empty.errors;
}

TEST_F(KvxScripting, SeveralSourcesInOneRunWriteAFileEach) {
    // One run, one session: the driver connects for each acquisition, as it does for the host.
    kit::SeparateRun several = run("--trace acquire CH1 CH2 MATH1 -o '" + file("{source}.isf") + "' --csv '" +
                                   file("{source}.csv") + "' --plot '" + file("{source}.svg") + "'");
    ASSERT_EQ(several.status, 0) << several.errors;
    // {source} in the case of the default names: ch1.isf, as `acquire CH1` alone writes.
    for (const std::string source : {"CH1", "CH2", "MATH1"}) {
        std::string lower = source;
        // The cast keeps tolower within its domain, which excludes negative char values.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const char* extension : {".isf", ".csv", ".svg"}) {
            EXPECT_TRUE(fs::exists(file(lower + extension))) << source << extension;
            // The upper-case name must be absent, which tells the two spellings apart on a file
            // system that distinguishes case.
            EXPECT_FALSE(fs::exists(file(source + extension))) << source << extension;
        }
        EXPECT_TRUE(contains(several.output, "source: " + source + "\n")) << several.output;
        // The trace on standard error shows the message that selects the source, so three files
        // holding the same channel would not pass for three acquisitions.
        EXPECT_TRUE(contains(several.errors, "WRITE \"data:source " + source + "\"")) << source;
    }
    EXPECT_EQ(readIsfFile(kit::fileText(file("ch2.isf"))).levels.size(), 1000u);
}

TEST_F(KvxScripting, RepeatedCapturesAreNumberedWithASummaryLineEach) {
    struct Case {
        std::string arguments;
        std::vector<std::string> files;
        std::vector<std::string> lines;
    };
    // The number goes before the extension, or at the end if there is none, unless {n} places it.
    // It is padded to the width of the count: --count 3 gives run-1, --count 10 gives 01 to 10.
    // The files and lines listed are samples that include the last capture.
    const Case cases[] = {
        {"acquire CH1 --count 3 --every 0 -o " + file("run.isf"),
         {"run-1.isf", "run-2.isf", "run-3.isf"},
         {"CH1 #1: 1000 points, -1.5 V to 1.5 V (3 V peak-to-peak), " + file("run-1.isf") + "\n",
          "CH1 #3: 1000 points, -1.5 V to 1.5 V (3 V peak-to-peak), " + file("run-3.isf") + "\n"}},
        {"acquire CH1 CH2 --count 10 -o '" + file("{source}-{n}.isf") + "'",
         {"ch1-01.isf", "ch2-01.isf", "ch1-10.isf", "ch2-10.isf"},
         {"CH2 #10: 1000 points, -1 V to 1 V (2 V peak-to-peak), " + file("ch2-10.isf") + "\n"}},
        {"acquire CH1 --count 2 --every 0.01 -o " + file("plain"), {"plain-1", "plain-2"}, {"CH1 #2: "}},
    };
    for (const Case& c : cases) {
        kit::SeparateRun result = run(c.arguments);
        ASSERT_EQ(result.status, 0) << c.arguments << "\n" << result.errors;
        for (const auto& name : c.files) EXPECT_TRUE(fs::exists(file(name))) << c.arguments << ": " << name;
        for (const auto& line : c.lines) EXPECT_TRUE(contains(result.output, line)) << c.arguments << "\n" << result.output;
    }
    // With --sim-time virtual the waits between captures pass on the virtual clock as
    // the driver's do: captures a day apart take no day (the timeout would end the run).
    kit::SeparateRun daily = kit::runKvxApart(
        "--sim-time virtual --state-dir " + file("state") + " acquire CH1 --count 3 --every 86400 -o " + file("day.isf"),
        "XDG_STATE_HOME='" + file("state") + "' timeout 300");
    // Three captures have two waits between them, 2 * 86400 = 172800 s on the virtual clock,
    // against a limit of 300 real seconds.
    ASSERT_EQ(daily.status, 0) << daily.errors;
    EXPECT_TRUE(contains(daily.output, "CH1 #3: 1000 points")) << daily.output;
    kit::SeparateRun json = run("--json acquire CH1 --count 2 -o " + file("j.isf"));
    ASSERT_EQ(json.status, 0) << json.errors;
    std::vector<nlohmann::json> read = objects(json.output);
    // With --json a repeated run prints one object a capture, in order, so index 1 is the second
    // capture and its file ends in -2.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1]["file"], file("j-2.isf"));
}

TEST_F(KvxScripting, TheWaveformsNameIsInTheSummaryThePlotAndTheJsonWhileTheIsfKeepsItsWfid) {
    kit::SeparateRun named = run("--json acquire CH2 --name probe -o " + file("p.isf") + " --plot " + file("p.svg"));
    ASSERT_EQ(named.status, 0) << named.errors;
    nlohmann::json json = nlohmann::json::parse(named.output);
    EXPECT_EQ(json["name"], "probe");
    EXPECT_EQ(json["source"], "CH2");
    EXPECT_TRUE(contains(kit::fileText(file("p.svg")), ">probe</text>"));
    // The name replaces the title alone; the line with the model still tells which source was
    // acquired.
    EXPECT_TRUE(contains(kit::fileText(file("p.svg")), "kvx910, source CH2,"));
    // The WFID is neither the given name nor the source asked for: it reads CH1 in this file
    // acquired from CH2. It cannot serve to tell where a waveform came from.
    EXPECT_EQ(readIsfFile(kit::fileText(file("p.isf"))).wfid, "CH1");

    kit::SeparateRun plain = run("acquire CH2 -o " + file("c.isf") + " --plot " + file("c.svg"));
    ASSERT_EQ(plain.status, 0) << plain.errors;
    // Without --name the source doubles as the name, and both lines are printed.
    EXPECT_TRUE(contains(plain.output, "name: CH2\nsource: CH2\n")) << plain.output;
    EXPECT_TRUE(contains(kit::fileText(file("c.svg")), ">CH2</text>"));

    // The default file of a source is its name in lower case, as a shell user types it.
    const fs::path before = fs::current_path();
    // The default file is relative, so kvx must start in the test's folder; the child process
    // inherits it.
    fs::current_path(folder);
    kit::SeparateRun byDefault = run("acquire CH2");
    // Restored before the assertion, because a failing ASSERT leaves the test at once and later
    // tests in this process would run in the wrong folder.
    fs::current_path(before);
    ASSERT_EQ(byDefault.status, 0) << byDefault.errors;
    EXPECT_TRUE(fs::exists(file("ch2.isf")));
    EXPECT_TRUE(contains(byDefault.output, "file: ch2.isf\n")) << byDefault.output;
}

}  // namespace
