// kvx on waveform files of other scopes and kinds, as a user runs it: show says who
// read a file, convert moves a waveform between ISF, CSV, MATLAB and HDF5 with its
// volts and times kept, measure prints the measurements of sources and files, and
// send takes a foreign waveform as the levels the scope keeps.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"

namespace {

namespace fs = std::filesystem;
using kit::contains;
using kit::runKvx;

// Tests hand files from one kvx run to the next through the names that file() gives, so the same
// name within a test means the same file. A test that names sine16.isf itself must call
// foreignFile() first, since that call writes it.
class KvxWaveformFiles : public kit::FolderTest {
protected:
    // A 1 kHz sine of 0.1875 V peak in 2-byte points, LSB first, short field names,
    // a time origin at -10 ms: a file of a later scope.
    std::string foreignFile() {
        const std::string path = file("sine16.isf");
        // The numbers fix the answers the tests expect: 5000 points of 1 us hold five cycles of
        // 1000 points, and a peak level of 12000 times YMU 1.5625E-5 is 0.1875 V. Changing one of
        // them moves the expected maximum, RMS, period and level count in several tests.
        const int points = 5000;
        std::string block;
        for (int i = 0; i < points; ++i) {
            const auto level = int16_t(std::lround(12000 * std::sin(2 * 3.14159265358979 * i / 1000)));
            // The cast to uint16_t turns a negative level into its two's complement bits before it
            // is split, low byte first as BYT_O LSB declares. A level of -12000 is 0xD120 and goes
            // out as 0x20, 0xD1.
            block += char(uint16_t(level) & 0xFF);
            block += char(uint16_t(level) >> 8);
        }
        // The 5 after CURV # is the number of digits in the byte count that follows, here 10000
        // for 5000 points of 2 bytes, so a block whose size has another number of digits needs
        // another figure there. The stream is a temporary that closes at the end of the statement,
        // so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary)
            << ":WFMP:BYT_N 2;BIT_N 16;ENC BIN;BN_F RI;BYT_O LSB;WFI \"Ch1, DC coupling; 0.1 V/div\";NR_P " << points
            << ";PT_F Y;XUN \"s\";XIN 1.0E-6;XZE -1.0E-2;PT_O 0;YUN \"V\";YMU 1.5625E-5;YOF 0;YZE 0;VSCALE 1.0E-1;:CURV #5"
            << block.size() << block << "\n";
        return path;
    }
};

TEST_F(KvxWaveformFiles, ShowSaysThatKvxReadAFileTheDriverCannotAndMeasuresIt) {
    const kit::SeparateRun text = kit::runKvxApart("show " + foreignFile() + " --measure");
    ASSERT_EQ(text.status, 0) << text.errors;
    EXPECT_TRUE(contains(text.output, "read by kvx: 2-byte points, short or lower-case field names, a time origin "
                                      "(XZERO), not a file of the kvx910 driver\n"))
        << text.output;
    EXPECT_TRUE(contains(text.output, "points: 5000\n"));
    // The peak of 187.5 mV is printed with three digits, hence 188 mV.
    EXPECT_TRUE(contains(text.output, "maximum: 188 mV\n"));
    EXPECT_TRUE(contains(text.output, "frequency: 1 kHz\n")) << text.output;
    // A sine goes from 10 % to 90 % of its swing in asin(0.8) / pi of a period, about 0.295 of 1
    // ms or 295 us. Only the first two digits are checked, so a small shift in the base and top
    // levels does not fail the test.
    EXPECT_TRUE(contains(text.output, "rise time (10-90 %): 29")) << text.output;
    EXPECT_FALSE(contains(text.output, "level range")) << "a file read at its own resolution has no 1-byte levels";

    // Output and errors are kept apart so that only standard output reaches the JSON parser. The
    // file is the one that foreignFile() wrote for the run above.
    const kit::SeparateRun json = kit::runKvxApart("--json show " + file("sine16.isf") + " --measure");
    ASSERT_EQ(json.status, 0) << json.errors;
    const nlohmann::json summary = nlohmann::json::parse(json.output);
    EXPECT_EQ(summary["points"], 5000);
    EXPECT_NEAR(summary["measures"]["frequency"]["value"].get<double>(), 1000, 0.01);
    EXPECT_EQ(summary["measures"]["frequency"]["unit"], "Hz");
    EXPECT_NEAR(summary["measures"]["cycle_ac_rms"]["value"].get<double>(), 0.1875 / std::sqrt(2.0), 1e-4);
    EXPECT_EQ(summary["measures"]["overshoot"]["unit"], "%");
}

TEST_F(KvxWaveformFiles, AFileOfTheDriversOwnIsReadByTheDriverAsBefore) {
    ASSERT_EQ(runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf")).status, 0);
    const kit::CommandRun run = runKvx("show " + file("ch1.isf"));
    EXPECT_EQ(run.status, 0) << run.output;
    // The missing "read by" line together with a level range is how the tests tell the driver's
    // reading from kvx's own; the foreign file above shows the opposite of both.
    EXPECT_FALSE(contains(run.output, "read by")) << run.output;
    EXPECT_TRUE(contains(run.output, "level range: ")) << run.output;
}

// The platform's file calls take no full path beyond 127 bytes and no control byte in a
// name; a file of the driver's own kind there is read by the driver all the same.
TEST_F(KvxWaveformFiles, AFileOfTheDriversOwnIsReadWhereverItLiesAndHoweverItIsNamed) {
    ASSERT_EQ(runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf")).status, 0);
    // The two directory names alone make 141 characters with the slash, past the limit of 127
    // whatever folder the test runs in, while each single name stays short enough for common file
    // systems.
    const std::string deep = file(std::string(70, 'd') + "/" + std::string(70, 'e'));
    fs::create_directories(deep);
    const std::string places[] = {deep + "/ch1.isf", file("ch\x01.isf")};
    fs::copy_file(file("ch1.isf"), places[0]);
    fs::copy_file(file("ch1.isf"), file("ch\x01.isf"));
    // The entries pair with places by index. The control byte in the second name is shown as an
    // underscore, while the file itself is still opened under its real name.
    const std::string names[] = {"name: ch1.isf\n", "name: ch_.isf\n"};
    for (int i = 0; i < 2; ++i) {
        const kit::CommandRun run = runKvx("show '" + places[i] + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(contains(run.output, names[i])) << run.output;
        EXPECT_FALSE(contains(run.output, "read by")) << run.output;
        EXPECT_TRUE(contains(run.output, "level range: ")) << run.output;
    }
}

TEST_F(KvxWaveformFiles, ConvertKeepsTheVoltsAndTimesThroughCsvMatlabAndHdf5) {
    const std::string foreign = foreignFile();
    ASSERT_EQ(runKvx("convert " + foreign + " " + file("a.csv")).status, 0);
    const std::string table = kit::fileText(file("a.csv"));
    // rfind with position 0 tests for a prefix. The first point carries the time origin XZE of -10
    // ms and the sine's starting level 0, so a lost origin would show here as a time of 0.
    ASSERT_EQ(table.rfind("time_s,value_V\n-0.01,0\n", 0), 0u) << table.substr(0, 60);
    for (const char* kind : {"mat", "h5"}) {
        SCOPED_TRACE(kind);
        const std::string middle = file(std::string("b.") + kind);
        const kit::CommandRun there = runKvx("convert " + foreign + " " + middle);
        ASSERT_EQ(there.status, 0) << there.output;
        EXPECT_TRUE(contains(there.output, "(read by kvx: 2-byte points")) << there.output;
        ASSERT_EQ(runKvx("convert " + middle + " " + file("back.csv")).status, 0);
        // The comparison is of the whole CSV text, so each time and voltage has to come through
        // the middle file unchanged to the last printed digit, not merely close.
        EXPECT_EQ(kit::fileText(file("back.csv")), table);
    }
    // Back into ISF: the levels the scope keeps, which a note says.
    const kit::SeparateRun isf = kit::runKvxApart("convert " + file("a.csv") + " " + file("c.isf"));
    ASSERT_EQ(isf.status, 0) << isf.errors;
    // At 2 mV a level the peak of 187.5 mV is 93.75 levels and rounds to 94, so the levels run
    // from -94 to 94, which makes 189 with zero. The highest one is 94 times 2 mV, the 188 mV that
    // show reports below.
    EXPECT_TRUE(contains(isf.errors, "kvx: the scope keeps 1-byte levels: 189 levels of 2 mV hold the waveform")) << isf.errors;
    const kit::CommandRun shown = runKvx("show " + file("c.isf"));
    EXPECT_TRUE(contains(shown.output, "maximum: 188 mV\n")) << shown.output;
    EXPECT_FALSE(contains(shown.output, "read by")) << "an ISF file of the driver's own";
}

TEST_F(KvxWaveformFiles, ShowAndAcquireWriteMatlabAndHdf5Files) {
    const kit::CommandRun show =
        runKvx("show " + foreignFile() + " --mat " + file("s.mat") + " --hdf5 " + file("s.hdf5"));
    ASSERT_EQ(show.status, 0) << show.output;
    EXPECT_TRUE(contains(runKvx("show " + file("s.mat")).output, "read by kvx: a MATLAB file\n"));
    EXPECT_TRUE(contains(runKvx("show " + file("s.hdf5")).output, "read by kvx: an HDF5 file\n"));
    // One acquisition feeds all three files and the measurements, so the files can be compared
    // with each other; a second acquire would be a separate run of the scope.
    const kit::CommandRun acquire = runKvx("--sim-time virtual acquire CH1 -o " + file("ch1.isf") + " --mat " +
                                           file("ch1.mat") + " --hdf5 " + file("ch1.h5") + " --measure");
    ASSERT_EQ(acquire.status, 0) << acquire.output;
    EXPECT_TRUE(contains(acquire.output, "\nfrequency: ")) << acquire.output;
    ASSERT_EQ(runKvx("convert " + file("ch1.mat") + " " + file("m.csv")).status, 0);
    ASSERT_EQ(runKvx("convert " + file("ch1.h5") + " " + file("h.csv")).status, 0);
    // The CSV made from the ISF file is the reference: the MATLAB and HDF5 files must give the
    // same text, although they pass through convert and this one through show.
    ASSERT_EQ(runKvx("show " + file("ch1.isf") + " --csv " + file("i.csv")).status, 0);
    EXPECT_EQ(kit::fileText(file("m.csv")), kit::fileText(file("i.csv")));
    EXPECT_EQ(kit::fileText(file("h.csv")), kit::fileText(file("i.csv")));
}

TEST_F(KvxWaveformFiles, ClockWritesTheVoltsAtTheIntervalTheScopeRunsAt) {
    // The file's own interval is 1 us, so a period of 1 ms in the result would mean that
    // --per-point had not replaced it.
    const kit::CommandRun run = runKvx("clock " + foreignFile() + " --per-point 2e-6 --mat " + file("slow.mat"));
    ASSERT_EQ(run.status, 0) << run.output;
    const kit::SeparateRun measured = kit::runKvxApart("--json measure " + file("slow.mat"));
    ASSERT_EQ(measured.status, 0) << measured.errors;
    // A cycle of 1000 points at 2 us a point.
    EXPECT_NEAR(nlohmann::json::parse(measured.output)["measures"]["period"]["value"].get<double>(), 2e-3, 1e-7);
}

TEST_F(KvxWaveformFiles, MeasurePrintsATableOrAJsonObjectForEachSourceAndFile) {
    const std::string foreign = foreignFile();
    const kit::CommandRun table = runKvx("--sim-time virtual measure CH1 " + foreign);
    ASSERT_EQ(table.status, 0) << table.output;
    EXPECT_TRUE(contains(table.output, "CH1:\ntop: ")) << table.output;
    EXPECT_TRUE(contains(table.output, foreign + ":\nread by kvx: 2-byte points")) << table.output;
    // The leading newline counts only lines that start with the name, one for CH1 and one for the
    // file.
    EXPECT_EQ(kit::occurrences(table.output, "\nperiod: "), 2u);
    const kit::SeparateRun json = kit::runKvxApart("--sim-time virtual --json measure CH1 " + foreign);
    ASSERT_EQ(json.status, 0) << json.errors;
    std::istringstream lines(json.output);
    std::string line;
    std::vector<nlohmann::json> objects;
    while (std::getline(lines, line)) objects.push_back(nlohmann::json::parse(line));
    // With --json each argument gives one object on a line of its own, in the order of the command
    // line. An acquired source is named under "source", a file under "file" with the path as it
    // was typed.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["source"], "CH1");
    EXPECT_EQ(objects[1]["file"], foreign);
    EXPECT_NEAR(objects[1]["measures"]["period"]["value"].get<double>(), 1e-3, 1e-7);
}

TEST_F(KvxWaveformFiles, AFlatLineMeasuresWithTheReasonsOfWhatItLacks) {
    std::ofstream(file("flat.csv")) << "time_s,value_V\n0,0.25\n1e-06,0.25\n2e-06,0.25\n";
    const kit::CommandRun run = runKvx("measure " + file("flat.csv"));
    // Missing measures are not an error: the run still ends with status 0, and each absent value
    // is replaced by its reason.
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "mean: 250 mV\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "frequency: none (a flat line: no edge and no cycle)\n")) << run.output;
}

TEST_F(KvxWaveformFiles, SendTakesAForeignWaveformAsTheLevelsTheScopeKeeps) {
    const kit::SeparateRun run = kit::runKvxApart("--sim-time virtual send " + foreignFile() + " REF2");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(contains(run.output, "to REF2\n")) << run.output;
    // The note about levels goes to standard error, apart from the result, so a script that reads
    // standard output does not meet it.
    EXPECT_TRUE(contains(run.errors, "kvx: the scope keeps 1-byte levels: 189 levels of 2 mV hold the waveform"))
        << run.errors;
    // A flat line is one level.
    std::ofstream(file("flat.csv")) << "time_s,value_V\n0,0.25\n1e-06,0.25\n2e-06,0.25\n";
    const kit::SeparateRun flat = kit::runKvxApart("--sim-time virtual send " + file("flat.csv") + " REF3");
    ASSERT_EQ(flat.status, 0) << flat.errors;
    // Only the count and its singular form are checked; the size of the one level is left open
    // because a flat line has no swing to derive it from.
    EXPECT_TRUE(contains(flat.errors, "kvx: the scope keeps 1-byte levels: 1 level of ")) << flat.errors;
    EXPECT_TRUE(contains(flat.errors, " holds the waveform")) << flat.errors;
}

TEST_F(KvxWaveformFiles, WhatCannotBeReadOrWrittenIsSaid) {
    std::string broken = kit::fileText(foreignFile());
    // The replacement has the same length, so only the declared point width changes and the data
    // block stays as it was. The message names the field in its long form, BYT_NR, although the
    // file uses the short one.
    broken.replace(broken.find("BYT_N 2"), 7, "BYT_N 3");
    std::ofstream(file("broken.isf"), std::ios::binary) << broken;
    const kit::CommandRun refused = runKvx("show " + file("broken.isf"));
    // Status 1 stands for a file that cannot be read, and status 2, further down, for a command
    // line that cannot be carried out.
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.output, "is not an ISF waveform file that the driver can read: BYT_NR 3: points of 1 or 2 bytes"))
        << refused.output;
    std::ofstream(file("bad.csv")) << "time_s,value_V\n0,1\n1,x\n";
    const kit::CommandRun table = runKvx("show " + file("bad.csv"));
    EXPECT_EQ(table.status, 1);
    EXPECT_TRUE(contains(table.output, "is not a waveform file that kvx can read: line 3: \"x\" in column 2")) << table.output;
    // bad.csv is unreadable too, yet the answer is status 2 about the output name: that complaint
    // takes precedence over the one about the contents, and no out.txt is left behind.
    const kit::CommandRun kind = runKvx("convert " + file("bad.csv") + " " + file("out.txt"));
    EXPECT_EQ(kind.status, 2);
    EXPECT_TRUE(contains(kind.output, "the name ends in .isf, .csv, .mat, .h5 or .hdf5")) << kind.output;
    const kit::CommandRun toOutput = runKvx("show " + file("bad.csv") + " --mat -");
    EXPECT_EQ(toOutput.status, 2);
    EXPECT_TRUE(contains(toOutput.output, "--mat writes a file of its own, not standard output")) << toOutput.output;
    EXPECT_FALSE(fs::exists(file("out.txt")));
}

}  // namespace
