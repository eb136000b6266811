// kvx --plot as a user runs it: the picture reads as XML whatever the waveform is
// called, says what it shows, and hides no sample: the extremes of a long record
// and of an envelope reach their values on the picture's own vertical axis. The
// picture is read by Python's XML parser, not by the code that wrote it.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/isf_kit.h"
#include "kit/plot_kit.h"

namespace {

using kit::PlotFacts;
using kit::readPlot;
using kit::runKvx;
using kit::singleQuoted;

// The value of an axis label such as "-500 mV" or "1.5 V", NaN for other texts.
double voltsOfLabel(const std::string& text) {
    double value;
    char unit[8] = {};
    if (std::sscanf(text.c_str(), "%lf %7s", &value, unit) != 2) return NAN;
    const std::string prefixed(unit);
    if (prefixed == "V") return value;
    if (prefixed == "mV") return value * 1e-3;
    if (prefixed == "uV") return value * 1e-6;
    return NAN;
}

// Where the picture's own vertical axis puts a value: the line through its first and
// last labels, which stand 4 units below their grid lines.
double yOfVolts(const PlotFacts& facts, double volts) {
    std::vector<std::pair<double, double>> labels;  // volts, y
    for (const auto& [y, content] : facts.texts)
        if (double value = voltsOfLabel(content); !std::isnan(value)) labels.emplace_back(value, y - 4);
    if (labels.size() < 2) return NAN;
    const auto [v1, y1] = labels.front();
    const auto [v2, y2] = labels.back();
    return y1 + (volts - v1) * (y2 - y1) / (v2 - v1);
}

using KvxPlot = kit::FolderTest;

TEST_F(KvxPlot, AOnePointSpikeAndDipInALongRecordReachTheirValues) {
    // 50,000 points of a slow ±0.2 V wave at 20 mV a level, with a 2 V spike and a
    // -1 V dip one point wide, where keeping every n-th point would lose them.
    constexpr LONG points = 50000;
    std::vector<LONG> levels(points);
    for (LONG i = 0; i < points; ++i) levels[size_t(i)] = LONG(std::lround(10 * std::sin(i / 2000.0)));
    levels[12345] = 100;
    levels[33333] = -50;
    std::ofstream(file("spike.isf"), std::ios::binary)
        << kit::isfHeader(points, false, "1.0E-6", "2.0E-2", "0", "0.0", '5') << points << kit::bytesOf(levels)
        << "\n";

    kit::CommandRun run = runKvx("show " + file("spike.isf") + " --plot " + file("spike.svg"));
    ASSERT_EQ(run.status, 0) << run.output;
    const PlotFacts facts = readPlot(file("spike.svg"));
    ASSERT_TRUE(facts.parsed) << facts.complaint;
    EXPECT_EQ(facts.traceTag, "polygon") << "a band per pixel column";
    EXPECT_LE(facts.vertices, 2 * 700) << "two vertices a column at most";
    EXPECT_NEAR(facts.traceTop, yOfVolts(facts, 2.0), 0.02);
    EXPECT_NEAR(facts.traceBottom, yOfVolts(facts, -1.0), 0.02);
    EXPECT_TRUE(facts.says("voltage (V)"));
    EXPECT_TRUE(facts.says("time (s)"));
    EXPECT_TRUE(facts.says("kvx910, source " + file("spike.isf") + ", 1 us per point (5 ms/div), 500 mV/div"));
}

TEST_F(KvxPlot, AnEnvelopeIsTheBandBetweenItsLowestAndHighestValues) {
    kit::CommandRun run = runKvx("--sim-time virtual --sim mode=envelope --sim envelopes=10 --model kvx920 acquire CH2 -o " +
                                 file("ch2.isf") + " --plot " + file("ch2.svg") + " --csv " + file("ch2.csv"));
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream csv(file("ch2.csv"));
    std::string line;
    std::getline(csv, line);
    ASSERT_EQ(line, "time_s,upper_V,lower_V");
    double highest = -INFINITY, lowest = INFINITY;
    for (double time, upper, lower; std::getline(csv, line);) {
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &time, &upper, &lower), 3) << line;
        highest = std::max({highest, upper, lower});
        lowest = std::min({lowest, upper, lower});
    }
    const PlotFacts facts = readPlot(file("ch2.svg"));
    ASSERT_TRUE(facts.parsed) << facts.complaint;
    EXPECT_EQ(facts.traceTag, "polygon");
    EXPECT_NEAR(facts.traceTop, yOfVolts(facts, highest), 0.02);
    EXPECT_NEAR(facts.traceBottom, yOfVolts(facts, lowest), 0.02);
    EXPECT_TRUE(facts.says("CH2"));
    EXPECT_TRUE(facts.says("voltage (V)"));
}

TEST_F(KvxPlot, TheTitleIsTheWaveformsNameAsTypedAndThePictureStaysXml) {
    for (const std::string name : {"a&b<c>", "say \"it's\"", "x]]>y"}) {
        kit::CommandRun run = runKvx("--sim-time virtual acquire CH1 -o " + file("named.isf") + " --name " +
                                     singleQuoted(name) + " --plot " + file("named.svg"));
        ASSERT_EQ(run.status, 0) << name << "\n" << run.output;
        const PlotFacts facts = readPlot(file("named.svg"));
        ASSERT_TRUE(facts.parsed) << name << ": " << facts.complaint;
        ASSERT_FALSE(facts.texts.empty());
        EXPECT_EQ(facts.texts.front().second, name);
    }
}

// The subtitle's time a division is that of the picture's own grid, as long as the
// record is: a 75,000-point envelope at 10 us a point spans 750 ms, in 100 ms steps
// (not the 500 us of 50 points a division of the scope's screen).
TEST_F(KvxPlot, TheSubtitleSaysTheTimeADivisionOfItsAxisSpans) {
    constexpr LONG points = 75000;
    std::vector<LONG> levels(points);  // 37,500 pairs, each two intervals long
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = i % 2 ? -20 : 20;
    std::ofstream(file("envelope.isf"), std::ios::binary)
        << kit::isfHeader(points, true, "1.0E-5", "2.0E-2", "0", "0.0", '5') << levels.size() << kit::bytesOf(levels)
        << "\n";
    kit::CommandRun run = runKvx("show " + file("envelope.isf") + " --plot " + file("envelope.svg"));
    ASSERT_EQ(run.status, 0) << run.output;
    const PlotFacts facts = readPlot(file("envelope.svg"));
    ASSERT_TRUE(facts.parsed) << facts.complaint;
    EXPECT_TRUE(facts.says("kvx910, source " + file("envelope.isf") + ", 10 us per point (100 ms/div), 500 mV/div"))
        << run.output;
    for (const char* label : {"0 s", "100 ms", "700 ms"}) EXPECT_TRUE(facts.says(label)) << label;
    EXPECT_FALSE(facts.says("800 ms"));
}

}  // namespace
