/*
 * Turns one sampled signal into a list of named measures, each with either a value and unit or the
 * reason it is absent. measureSignal takes the state levels first, since the edges are found
 * against them, and then passes the transitions to timing for cycles and pulses and to edges for
 * slopes and aberrations. All of them append to one Table, and every way out, early or late,
 * yields the same names in the same order. Positions stay in points, with fractions, until they
 * are written to the table, where the sampling interval turns them into time.
 */
#include "host/measure/measures.h"

#include <algorithm>

#include "host/measure/state_levels.h"
#include "host/measure/transitions.h"

namespace measure {

namespace {

// Sums of a stretch of the record from point a to point b (fractions of points
// allowed), each point standing for the half-open interval of a point around it.
struct Sums {
    // The weight is the stretch's length in points and needn't be whole. At weight 0 the mean and
    // rms are 0/0, which gives NaN.
    double weight = 0, sum = 0, squares = 0;
    double mean() const { return sum / weight; }
    double rms() const { return std::sqrt(squares / weight); }
};

// The sum of f over the points [from, to), in four running sums that the processor
// can add at once.
template <typename F>
double sumOf(std::span<const double> values, std::size_t from, std::size_t to, F f) {
    // Floating-point addition can't be freely reordered by a compiler, so the four lanes are
    // spelled out. Seven points put four through the lanes and three through the tail loop into
    // part[0].
    double part[4] = {0, 0, 0, 0};
    std::size_t i = from;
    for (; i + 4 <= to; i += 4)
        for (std::size_t k = 0; k < 4; ++k) part[k] += f(values[i + k]);
    for (; i < to; ++i) part[0] += f(values[i]);
    return (part[0] + part[1]) + (part[2] + part[3]);
}

// The weighted sum of f over the stretch from a to b: the points inside it whole,
// the two at its ends for the share of them it covers; and the sum of the weights.
template <typename F>
double stretchSum(std::span<const double> values, double a, double b, F f, double& weight) {
    // Point i covers i-0.5 to i+0.5, so adding a half and flooring finds the point that holds a
    // position. With a = 2.25 and b = 5 the first is 2 and the last is 5.
    const std::size_t first = std::size_t(std::max(0.0, std::floor(a + 0.5)));
    // A stretch to the record's end has b = size - 0.5, which floors to size, one past the last
    // point; the min brings it back. The values must not be empty, or size() - 1 wraps round.
    const std::size_t last = std::min(values.size() - 1, std::size_t(std::max(0.0, std::floor(b + 0.5))));
    weight = 0;
    if (first > last) return 0;
    // The overlap of point i's interval with the stretch, from 0 to 1. For 2.25 to 5, point 2
    // counts 0.25 and point 5 counts 0.5; with points 3 and 4 whole the weight is 2.75, which is b
    // - a.
    const auto share = [a, b](std::size_t i) {
        return std::max(0.0, std::min(b, double(i) + 0.5) - std::max(a, double(i) - 0.5));
    };
    double total = share(first) * f(values[first]);
    weight = share(first);
    // When both ends fall in one point, its share already accounts for both, so it must not be
    // added again.
    if (last > first) {
        total += sumOf(values, first + 1, last, f) + share(last) * f(values[last]);
        weight += double(last - first - 1) + share(last);
    }
    return total;
}

Sums sumsOver(std::span<const double> values, double a, double b) {
    Sums sums;
    sums.sum = stretchSum(values, a, b, [](double v) { return v; }, sums.weight);
    sums.squares = stretchSum(values, a, b, [](double v) { return v * v; }, sums.weight);
    return sums;
}

// Around the mean, in a second pass, so that a large offset costs no digits.
double acRmsOver(std::span<const double> values, double a, double b, double mean) {
    // The mean must come from the same a and b, so that both passes weigh the points alike.
    double weight = 0;
    const double squares = stretchSum(values, a, b, [mean](double v) { return (v - mean) * (v - mean); }, weight);
    return std::sqrt(squares / weight);
}

// Collects the measures in the order they are added. It keeps a reference to the signal for its
// units and interval, so the signal must outlive it. done() moves the list out and is the last
// call.
class Table {
public:
    explicit Table(const Signal& signal) : signal_(signal) {}
    void value(const char* name, double value, const std::string& unit) {
        measures_.push_back({name, value, unit, ""});
    }
    void absent(const char* name, const std::string& unit, const std::string& why) {
        // NaN marks the missing value, and the reason, left empty for a measure that has a value,
        // tells why.
        measures_.push_back({name, NAN, unit, why});
    }
    void volts(const char* name, double v) { value(name, v, signal_.valueUnit); }
    void time(const char* name, double points) { value(name, points * signal_.interval, signal_.timeUnit); }
    std::vector<Measure> done() { return std::move(measures_); }

private:
    const Signal& signal_;
    std::vector<Measure> measures_;
};

// These groups serve the paths that have no values to give. Their order matches the order in which
// measureSignal, timing and edges add the same names, so a change in one place needs the other.
const char* const levelMeasures[] = {"top", "base", "amplitude"};
const char* const extremeMeasures[] = {"maximum", "minimum", "peak_to_peak"};
const char* const recordMeasures[] = {"mean", "rms", "ac_rms"};
const char* const cycleMeasures[] = {"cycle_mean", "cycle_rms", "cycle_ac_rms"};
const char* const timingMeasures[] = {"frequency", "period", "positive_width", "negative_width", "duty_cycle"};
const char* const edgeMeasures[] = {"rise_time", "fall_time", "overshoot", "preshoot"};

std::string frequencyUnit(const std::string& timeUnit) { return timeUnit == "s" ? "Hz" : "1/" + timeUnit; }

// Goes by parts of the name, so a new measure whose name fits no test here gets the signal's value
// unit.
std::string unitOf(const std::string& name, const Signal& signal) {
    if (name == "frequency") return frequencyUnit(signal.timeUnit);
    if (name == "duty_cycle" || name == "overshoot" || name == "preshoot") return "%";
    if (name == "period" || name.find("width") != std::string::npos || name.find("_time") != std::string::npos)
        return signal.timeUnit;
    return signal.valueUnit;
}

template <std::size_t N>
void allAbsent(Table& table, const char* const (&names)[N], const Signal& signal, const std::string& why) {
    for (const char* name : names) table.absent(name, unitOf(name, signal), why);
}

// The mean of one quantity over the transitions of one direction (or all).
template <typename F>
double meanOver(const std::vector<Transition>& transitions, int direction, F quantity, std::size_t& count) {
    // Direction 0 takes every transition, a positive one the rising and a negative one the
    // falling. The quantity gets the index, not the transition, so that it can look at the
    // neighbours. The result is 0 when none matched, so the caller must check count where that can
    // happen.
    double total = 0;
    count = 0;
    for (std::size_t k = 0; k < transitions.size(); ++k) {
        if (direction != 0 && transitions[k].rising != (direction > 0)) continue;
        total += quantity(k);
        ++count;
    }
    return count ? total / double(count) : 0;
}

void timing(Table& table, const Signal& signal, std::span<const double> values,
            const std::vector<Transition>& transitions) {
    std::vector<double> rising, falling;
    for (const Transition& t : transitions) (t.rising ? rising : falling).push_back(t.middle);
    // Whole cycles run between crossings of one direction: that of the first edge when it has two.
    const bool risingFirst = !transitions.empty() && transitions.front().rising;
    const std::vector<double>& first = risingFirst ? rising : falling;
    const std::vector<double>& cycles = first.size() >= 2 ? first : (risingFirst ? falling : rising);
    const std::string noCycle = "no whole cycle: fewer than two rising or two falling 50 % crossings";
    // Stays 0 when there is no whole cycle; the duty cycle below tests for that.
    double period = 0;
    if (cycles.size() >= 2) {
        const double a = cycles.front(), b = cycles.back();
        // Rising crossings at 10, 30 and 50 give (50 - 10) / 2 = 20 points. At an interval of
        // 0.001 s that is 50 Hz.
        period = (b - a) / double(cycles.size() - 1);
        // The stretch runs from crossing to crossing, so it holds whole cycles and no part of a
        // cycle pulls the mean to one side.
        const Sums sums = sumsOver(values, a, b);
        table.volts("cycle_mean", sums.mean());
        table.volts("cycle_rms", sums.rms());
        table.volts("cycle_ac_rms", acRmsOver(values, a, b, sums.mean()));
        table.value("frequency", 1 / (period * signal.interval), frequencyUnit(signal.timeUnit));
        table.time("period", period);
    } else {
        allAbsent(table, cycleMeasures, signal, noCycle);
        table.absent("frequency", frequencyUnit(signal.timeUnit), noCycle);
        table.absent("period", signal.timeUnit, noCycle);
    }
    double widths[2] = {0, 0};
    for (int positive = 1; positive >= 0; --positive) {
        double total = 0;
        std::size_t count = 0;
        // A pulse runs from its edge to the next one, so the last edge starts none that ends in
        // the record. This relies on edges in time order with alternating directions.
        for (std::size_t k = 0; k + 1 < transitions.size(); ++k)
            if (transitions[k].rising == bool(positive)) {
                total += transitions[k + 1].middle - transitions[k].middle;
                ++count;
            }
        const char* name = positive ? "positive_width" : "negative_width";
        if (count == 0)
            table.absent(name, signal.timeUnit,
                         positive ? "no whole positive pulse: no rising edge with a falling edge after it"
                                  : "no whole negative pulse: no falling edge with a rising edge after it");
        else table.time(name, widths[positive] = total / double(count));
    }
    // A mean positive width of 5 points in a period of 20 gives 25 %.
    if (period > 0 && widths[1] > 0) table.value("duty_cycle", widths[1] / period * 100, "%");
    else table.absent("duty_cycle", "%", period > 0 ? "no whole positive pulse" : noCycle);
}

void edges(Table& table, const Signal& signal, std::span<const double> values, const StateLevels& levels,
           const std::vector<Transition>& transitions) {
    std::size_t count = 0;
    const auto duration = [&transitions](std::size_t k) { return transitions[k].duration(); };
    for (int direction : {1, -1}) {
        const double mean = meanOver(transitions, direction, duration, count);
        const char* name = direction > 0 ? "rise_time" : "fall_time";
        if (count) table.time(name, mean);
        else table.absent(name, signal.timeUnit,
                          direction > 0 ? "no rising edge from the 10 % to the 90 % level"
                                        : "no falling edge from the 90 % to the 10 % level");
    }
    // Without this return the means below would come out as 0 and be reported as real values.
    if (transitions.empty()) {
        table.absent("overshoot", "%", "no edge from one state to the other");
        table.absent("preshoot", "%", "no edge from one state to the other");
        return;
    }
    // The aberrations after each edge (until the next one starts) and before it
    // (since the last one arrived), in percent of the amplitude.
    const double amplitude = levels.amplitude();
    // Both ends are included, hence the + 1, so from must not exceed to and to must be a point of
    // the record.
    const auto stretch = [&values](std::size_t from, std::size_t to) {
        return std::minmax_element(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(to) + 1);
    };
    const auto over = [&](std::size_t k) {
        const Transition& t = transitions[k];
        const std::size_t end = k + 1 < transitions.size() ? transitions[k + 1].start : values.size() - 1;
        // The max keeps at least the arrival point in the stretch when the next edge starts before
        // it.
        const auto [low, high] = stretch(t.arrival, std::max(end, t.arrival));
        // With base 0, top 2 and a highest point of 2.1 a rising edge overshoots by 5 %. A stretch
        // that stays short of the level counts as negative in the mean. The amplitude must be
        // above 0, which measureSignal checks before it calls this.
        return (t.rising ? *high - levels.top : levels.base - *low) / amplitude * 100;
    };
    const auto pre = [&](std::size_t k) {
        const Transition& t = transitions[k];
        const std::size_t begin = k > 0 ? transitions[k - 1].arrival : 0;
        const auto [low, high] = stretch(std::min(begin, t.start), t.start);
        // The mirror of the overshoot: before a rising edge the signal sits at the base and dips
        // below it, before a falling one it rises above the top.
        return (t.rising ? levels.base - *low : *high - levels.top) / amplitude * 100;
    };
    table.value("overshoot", meanOver(transitions, 0, over, count), "%");
    table.value("preshoot", meanOver(transitions, 0, pre, count), "%");
}

}  // namespace

std::vector<Measure> measureSignal(const Signal& signal) {
    Table table(signal);
    const std::span<const double> values = signal.values;
    if (values.empty()) {
        allAbsent(table, levelMeasures, signal, "no points");
        allAbsent(table, extremeMeasures, signal, "no points");
        allAbsent(table, recordMeasures, signal, "no points");
        allAbsent(table, cycleMeasures, signal, "no points");
        allAbsent(table, timingMeasures, signal, "no points");
        allAbsent(table, edgeMeasures, signal, "no points");
        return table.done();
    }
    const bool envelope = !signal.lower.empty();
    // Needed for an envelope too, whose maximum and minimum start from these levels.
    const StateLevels levels = stateLevels(values);
    const std::string notSignal = "an envelope holds the extremes of each interval, not the signal";
    if (envelope) allAbsent(table, levelMeasures, signal, notSignal);
    else {
        table.volts("top", levels.top);
        table.volts("base", levels.base);
        table.volts("amplitude", levels.amplitude());
    }
    double maximum = levels.maximum, minimum = levels.minimum;
    // The lower curve is a separate list, so the extremes must take in both.
    if (envelope) {
        const auto [low, high] = std::minmax_element(signal.lower.begin(), signal.lower.end());
        maximum = std::max(maximum, *high);
        minimum = std::min(minimum, *low);
    }
    table.volts("maximum", maximum);
    table.volts("minimum", minimum);
    table.volts("peak_to_peak", maximum - minimum);
    if (envelope) {
        allAbsent(table, recordMeasures, signal, notSignal);
        allAbsent(table, cycleMeasures, signal, notSignal);
        allAbsent(table, timingMeasures, signal, notSignal);
        allAbsent(table, edgeMeasures, signal, notSignal);
        return table.done();
    }
    // Half a point beyond the first and last centres counts every point whole: four points run
    // from -0.5 to 3.5, weight 4.
    const Sums record = sumsOver(values, -0.5, double(values.size()) - 0.5);
    table.volts("mean", record.mean());
    table.volts("rms", record.rms());
    table.volts("ac_rms", acRmsOver(values, -0.5, double(values.size()) - 0.5, record.mean()));
    // Written as a negation so that a NaN amplitude also ends here, since any comparison with NaN
    // is false.
    if (!(levels.amplitude() > 0)) {
        const std::string flat = "a flat line: no edge and no cycle";
        allAbsent(table, cycleMeasures, signal, flat);
        allAbsent(table, timingMeasures, signal, flat);
        allAbsent(table, edgeMeasures, signal, flat);
        return table.done();
    }
    const std::vector<Transition> transitions = transitionsOf(values, levels);
    timing(table, signal, values, transitions);
    edges(table, signal, values, levels, transitions);
    return table.done();
}

// Points into the caller's list, so it holds only while that list is unchanged. An absent measure
// is found as well, with NaN as its value; null means the name is not in the list.
const Measure* findMeasure(const std::vector<Measure>& measures, const std::string& name) {
    for (const Measure& m : measures)
        if (m.name == name) return &m;
    return nullptr;
}

std::string measureLabel(const std::string& name) {
    std::string label = name;
    std::replace(label.begin(), label.end(), '_', ' ');
    // Tests the name, as the label has lost its underscores by now: "rise_time" becomes "rise time
    // (10-90 %)".
    if (name == "rise_time" || name == "fall_time") label += " (10-90 %)";
    return label;
}

}  // namespace measure
