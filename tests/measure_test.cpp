// The measurements on waveforms whose answers are known: sines, square waves with
// linear edges, pulse trains, a step with overshoot and preshoot, a flat line and a
// single edge (absent measures and their reasons), and the same with noise added.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "host/measure/measures.h"

namespace {

using measure::Measure;

constexpr double pi = 3.14159265358979323846;

// The function receives the point's index, not its time, so shapes are described in points and the
// interval passed to measured() turns them into seconds.
std::vector<double> sampled(std::size_t points, const std::function<double(double)>& at) {
    std::vector<double> values(points);
    for (std::size_t i = 0; i < points; ++i) values[i] = at(double(i));
    return values;
}

// An empty lower means an ordinary signal; with lower given, values are the upper bounds of an
// envelope. The unit is left at the Signal's default, which the sine test expects to be V.
std::vector<Measure> measured(const std::vector<double>& values, double interval, const std::vector<double>& lower = {}) {
    measure::Signal signal;
    signal.values = values;
    signal.lower = lower;
    signal.interval = interval;
    return measure::measureSignal(signal);
}

// The checks do not stop the test, so a name that is not found returns NAN, which makes the
// caller's comparison fail as well instead of dereferencing a null pointer.
double valueOf(const std::vector<Measure>& measures, const std::string& name) {
    const Measure* m = measure::findMeasure(measures, name);
    EXPECT_NE(m, nullptr) << name;
    if (!m) return NAN;
    EXPECT_TRUE(m->present()) << name << ": " << m->absent;
    return m->value;
}

// Besides fetching the reason, this holds every absent measure to a NaN value, so that a caller
// who ignores the reason cannot take a leftover number for a result.
std::string reasonOf(const std::vector<Measure>& measures, const std::string& name) {
    const Measure* m = measure::findMeasure(measures, name);
    EXPECT_NE(m, nullptr) << name;
    if (!m) return "";
    EXPECT_TRUE(std::isnan(m->value)) << name;
    return m->absent;
}

// The tolerance is a share of the expected value: 1000 with 1e-4 allows 0.1 either way. An
// expected value of 0 would allow nothing, which is why such cases use EXPECT_NEAR directly.
void expectNear(double value, double expected, double relative, const std::string& what) {
    EXPECT_NEAR(value, expected, std::fabs(expected) * relative) << what;
}

// A trapezoid pulse train: base and top, a period of `period` points, a rise and a
// fall of `rise` and `fall` points from 0 % to 100 %, and `width` points between
// the 50 % points of the rise and the fall.
std::function<double(double)> pulses(double base, double top, double period, double rise, double fall, double width,
                                      double start) {
    // The parameters are captured by value because the returned function outlives this call.
    return [=](double i) {
        // fmod keeps the sign of its first argument, so one period is added to keep t from going
        // negative at the first points; this holds while start is at most one period. With start
        // 37 and period 100, point 0 lies at t = 63.
        double t = std::fmod(i - start + period, period);
        // Placed so that the 50 % points are width apart. For a rise of 50, a fall of 20 and a
        // width of 400 the fall starts at 415, and the halfway points are at 25 and 425. The pulse
        // has to end within the period, at fallStart + fall, or its tail is cut off.
        const double fallStart = rise / 2 + width - fall / 2;
        double share = t < rise ? t / rise : t < fallStart ? 1 : t < fallStart + fall ? 1 - (t - fallStart) / fall : 0;
        return base + (top - base) * share;
    };
}

TEST(Measurements, ASineGivesItsFrequencyPeriodAndRmsOverWholeCycles) {
    // 1 kHz at 1 us a point, 10.3 cycles, 1.5 V peak around 0.2 V.
    const double amplitude = 1.5, offset = 0.2;
    // The extra 0.3 of a cycle and the phase make the record end partway through a cycle, so
    // measures taken over all points would differ from the whole-cycle ones checked here.
    const std::vector<double> sine =
        sampled(10300, [&](double i) { return offset + amplitude * std::sin(2 * pi * 1000 * i * 1e-6 + 0.3); });
    const std::vector<Measure> m = measured(sine, 1e-6);
    expectNear(valueOf(m, "frequency"), 1000, 1e-4, "frequency");
    expectNear(valueOf(m, "period"), 1e-3, 1e-4, "period");
    expectNear(valueOf(m, "cycle_ac_rms"), amplitude / std::sqrt(2.0), 1e-3, "AC RMS over whole cycles");
    // The squares of the offset and of the AC part add up: 0.04 + 1.125 gives an RMS of about
    // 1.079 V, against 1.061 V for the AC part alone.
    expectNear(valueOf(m, "cycle_rms"), std::sqrt(offset * offset + amplitude * amplitude / 2), 1e-3, "RMS");
    expectNear(valueOf(m, "cycle_mean"), offset, 1e-2, "mean over whole cycles");
    expectNear(valueOf(m, "maximum"), offset + amplitude, 1e-5, "maximum");
    expectNear(valueOf(m, "minimum"), offset - amplitude, 1e-5, "minimum");
    expectNear(valueOf(m, "peak_to_peak"), 2 * amplitude, 1e-5, "peak to peak");
    // The histogram's modes of a sine lie by its extremes.
    expectNear(valueOf(m, "top"), offset + amplitude, 1e-2, "top");
    expectNear(valueOf(m, "base"), offset - amplitude, 1e-2, "base");
    expectNear(valueOf(m, "duty_cycle"), 50, 1e-2, "duty cycle");
    const Measure* frequency = measure::findMeasure(m, "frequency");
    EXPECT_EQ(frequency->unit, "Hz");
    EXPECT_EQ(measure::findMeasure(m, "period")->unit, "s");
    EXPECT_EQ(measure::findMeasure(m, "cycle_rms")->unit, "V");
    EXPECT_EQ(measure::findMeasure(m, "duty_cycle")->unit, "%");
}

TEST(Measurements, PulseTrainsGiveTheirEdgesWidthsAndDutyCycle) {
    // Edges, widths and periods are in points. The second case at 10 ns a point, for example,
    // gives a rise time of 400 ns, a fall time of 160 ns, a width of 4 us and a period of 10 us.
    const struct {
        const char* what;
        double rise, fall, width, period;
    } cases[] = {
        {"square wave of linear edges", 50, 50, 500, 1000},
        {"unequal edges, 40 % duty", 50, 20, 400, 1000},
        {"narrow pulses of steep edges", 1, 1, 25, 100},
        {"wide pulses, slow fall", 10, 80, 900, 1200},
    };
    const double base = -1, top = 2, interval = 1e-8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> values =
            sampled(std::size_t(c.period * 5.5), pulses(base, top, c.period, c.rise, c.fall, c.width, 37));
        const std::vector<Measure> m = measured(values, interval);
        // Most samples sit exactly on -1 or 2, so the levels have to come back exactly and not as
        // the middle of a histogram bin.
        EXPECT_DOUBLE_EQ(valueOf(m, "base"), base);
        EXPECT_DOUBLE_EQ(valueOf(m, "top"), top);
        EXPECT_DOUBLE_EQ(valueOf(m, "amplitude"), top - base);
        // Between the 10 % and 90 % levels: 80 % of each ramp.
        expectNear(valueOf(m, "rise_time"), 0.8 * c.rise * interval, 1e-9, "rise time");
        // The tight tolerance needs crossings interpolated between points: in the narrow pulses an
        // edge takes one point, and its 10 % to 90 % part is 0.8 of a point, or 8 ns.
        expectNear(valueOf(m, "fall_time"), 0.8 * c.fall * interval, 1e-9, "fall time");
        expectNear(valueOf(m, "positive_width"), c.width * interval, 1e-9, "positive width");
        expectNear(valueOf(m, "negative_width"), (c.period - c.width) * interval, 1e-9, "negative width");
        expectNear(valueOf(m, "period"), c.period * interval, 1e-9, "period");
        expectNear(valueOf(m, "duty_cycle"), 100 * c.width / c.period, 1e-9, "duty cycle");
        EXPECT_NEAR(valueOf(m, "overshoot"), 0, 1e-9);
        EXPECT_NEAR(valueOf(m, "preshoot"), 0, 1e-9);
        // The mean of whole cycles: the share of the period spent at each level.
        const double high = (c.width - c.rise / 2 - c.fall / 2) + (c.rise + c.fall) / 2;
        expectNear(valueOf(m, "cycle_mean"), base + (top - base) * high / c.period, 1e-3, "cycle mean");
    }
}

// A rising step at point 200 of 10 points from 0 V to 1.2 V, settling to 1 V.
std::vector<double> stepWithOvershoot(bool preshoot) {
    return sampled(1400, [preshoot](double i) {
        // The dip is half a sine wave over points 190 to 200, deepest at 195 with -0.05 V, which
        // is the 5 % of preshoot expected for a step of 1 V.
        if (i < 200) return preshoot && i >= 190 ? -0.05 * std::sin(pi * (i - 190) / 10) : 0.0;
        if (i < 210) return 1.2 * (i - 200) / 10;
        const double t = i - 210;
        // The decay starts at the 1.2 V where the ramp ends, so the curve has no jump there. After
        // 60 points the rest is about 1 uV, and the long run at exactly 1 V that follows gives the
        // top level its clear mode.
        return t < 60 ? 1 + 0.2 * std::exp(-t / 5) : 1.0;
    });
}

TEST(Measurements, AStepGivesItsOvershootAndPreshootAndOnlyOneEdge) {
    for (bool preshoot : {false, true}) {
        SCOPED_TRACE(preshoot ? "with a dip before the step" : "without");
        const std::vector<Measure> m = measured(stepWithOvershoot(preshoot), 1e-9);
        EXPECT_NEAR(valueOf(m, "base"), 0, 1e-3);
        EXPECT_NEAR(valueOf(m, "top"), 1, 1e-3);
        EXPECT_NEAR(valueOf(m, "overshoot"), 20, 0.1);
        EXPECT_NEAR(valueOf(m, "preshoot"), preshoot ? 5 : 0, 0.1);
        // 10 % to 90 % of the amplitude of 1 V on a ramp of 0.12 V a point.
        expectNear(valueOf(m, "rise_time"), 0.8 / 0.12 * 1e-9, 1e-2, "rise time");
        // Settling from 1.2 V to 1 V stays above the 90 % level of 0.9 V, so it must not be taken
        // for a falling edge.
        EXPECT_EQ(reasonOf(m, "fall_time"), "no falling edge from the 90 % to the 10 % level");
        EXPECT_EQ(reasonOf(m, "frequency"), "no whole cycle: fewer than two rising or two falling 50 % crossings");
        EXPECT_EQ(reasonOf(m, "period"), "no whole cycle: fewer than two rising or two falling 50 % crossings");
        EXPECT_EQ(reasonOf(m, "cycle_rms"), "no whole cycle: fewer than two rising or two falling 50 % crossings");
        EXPECT_EQ(reasonOf(m, "positive_width"), "no whole positive pulse: no rising edge with a falling edge after it");
        EXPECT_EQ(reasonOf(m, "duty_cycle"), "no whole cycle: fewer than two rising or two falling 50 % crossings");
        // The plain mean covers all points and needs no edge, so it stays present when the cycle
        // measures are absent.
        EXPECT_TRUE(measure::findMeasure(m, "mean")->present());
    }
}

TEST(Measurements, AFlatLineHasLevelsButNoEdgeOrCycle) {
    const std::vector<double> flat(500, 0.3);
    const std::vector<Measure> m = measured(flat, 1e-6);
    EXPECT_DOUBLE_EQ(valueOf(m, "base"), 0.3);
    EXPECT_DOUBLE_EQ(valueOf(m, "top"), 0.3);
    EXPECT_DOUBLE_EQ(valueOf(m, "amplitude"), 0);
    EXPECT_NEAR(valueOf(m, "mean"), 0.3, 1e-12);
    EXPECT_NEAR(valueOf(m, "rms"), 0.3, 1e-12);
    EXPECT_NEAR(valueOf(m, "ac_rms"), 0, 1e-15);
    // With base equal to top there are no 10 %, 50 % or 90 % levels to cross, and overshoot and
    // preshoot have no amplitude to be a percentage of.
    for (const char* name : {"frequency", "period", "positive_width", "duty_cycle", "rise_time", "fall_time",
                             "overshoot", "preshoot", "cycle_mean"})
        EXPECT_EQ(reasonOf(m, name), "a flat line: no edge and no cycle") << name;
}

TEST(Measurements, AnEnvelopeGivesItsExtremesButNoEdgeMeasure) {
    const std::vector<double> upper = sampled(400, [](double i) { return 1 + 0.1 * std::sin(i / 7); });
    const std::vector<double> lower = sampled(400, [](double i) { return -1 - 0.1 * std::sin(i / 9); });
    const std::vector<Measure> m = measured(upper, 1e-6, lower);
    EXPECT_NEAR(valueOf(m, "maximum"), 1.1, 1e-3);
    // The upper curve stays at or above 0.9, so this minimum can only come from the lower one.
    EXPECT_NEAR(valueOf(m, "minimum"), -1.1, 1e-3);
    for (const char* name : {"rise_time", "frequency", "overshoot", "mean", "top"})
        EXPECT_EQ(reasonOf(m, name), "an envelope holds the extremes of each interval, not the signal") << name;
}

TEST(Measurements, NoPointsGiveNoMeasure) {
    // Absence has to be reported for a given interval too: it is the missing points that decide,
    // before any level is looked for.
    for (const Measure& m : measured({}, 1e-6)) EXPECT_EQ(m.absent, "no points") << m.name;
}

TEST(Measurements, NoiseAtAKnownLevelMovesTheResultsLittle) {
    // The seed is fixed, but the standard leaves the algorithm of normal_distribution to the
    // library, so the noise can differ between platforms and the tolerances have to leave room for
    // that. The square wave draws on after the sine from the same generator.
    std::mt19937 random(2024);
    std::normal_distribution<double> noise(0, 1);
    // A 1 V sine with noise of 20 mV RMS, 100 points a cycle, 50 cycles.
    const double sigma = 0.02;
    const std::vector<double> sine = sampled(5000, [&](double i) { return std::sin(2 * pi * i / 100) + sigma * noise(random); });
    const std::vector<Measure> s = measured(sine, 1e-5);
    // Near a zero crossing the sine moves about 0.063 V a point, only some three times the noise,
    // so neighboring samples can go back across the level; such extra crossings must not count as
    // cycles.
    expectNear(valueOf(s, "frequency"), 1000, 1e-3, "frequency within 0.1 %");
    // Independent noise adds its power to that of the sine: the root of 0.5 + 0.0004 is expected,
    // not 0.5 alone.
    expectNear(valueOf(s, "cycle_ac_rms"), std::sqrt(0.5 + sigma * sigma), 5e-3, "AC RMS within 0.5 %");
    // A square wave of 3 V with noise of 1 % of it, edges of 40 points.
    const std::vector<double> square =
        sampled(10000, [&, edge = pulses(-1, 2, 1000, 40, 40, 300, 11)](double i) { return edge(i) + 0.03 * noise(random); });
    const std::vector<Measure> q = measured(square, 1e-8);
    EXPECT_NEAR(valueOf(q, "base"), -1, 0.03);
    EXPECT_NEAR(valueOf(q, "top"), 2, 0.03);
    // 80 % of an edge of 40 points is 32 points, 320 ns at 10 ns a point.
    expectNear(valueOf(q, "rise_time"), 32e-8, 0.05, "rise time within 5 %");
    expectNear(valueOf(q, "fall_time"), 32e-8, 0.05, "fall time within 5 %");
    expectNear(valueOf(q, "period"), 1000e-8, 1e-3, "period within 0.1 %");
    // The tolerance is half a percentage point around 300 high points in 1000, not a share of the
    // value.
    EXPECT_NEAR(valueOf(q, "duty_cycle"), 30, 0.5);
}

}  // namespace
