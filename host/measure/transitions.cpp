/*
 * Finds the edges in one pass over the points, remembering the last point at or beyond the 10 % or
 * 90 % level and recording a transition when a point on the opposite side turns up.
 */
#include "host/measure/transitions.h"

namespace measure {

namespace {

// Where the line from point k to k + 1 meets the level.
double crossing(std::span<const double> values, std::size_t k, double level) {
    const double a = values[k], b = values[k + 1];
    return double(k) + (b == a ? 0.5 : (level - a) / (b - a));
}

enum class Side { unknown, low, high };

}  // namespace

std::vector<Transition> transitionsOf(std::span<const double> values, const StateLevels& levels) {
    const double low = levels.reference(10), middle = levels.reference(50), high = levels.reference(90);
    std::vector<Transition> found;
    Side side = Side::unknown;
    std::size_t lastOnSide = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        const Side now = v <= low ? Side::low : v >= high ? Side::high : Side::unknown;
        if (now == Side::unknown) continue;
        // The first side reached sets the state alone, so a record that begins in mid-edge gives
        // no transition for it.
        if (now != side && side != Side::unknown) {
            Transition t;
            t.rising = now == Side::high;
            t.start = lastOnSide;
            t.arrival = i;
            // Each pair of points straddles its level: a jump from base 0 to top 1 between points
            // 4 and 5 gives low 4.1 and high 4.9.
            t.low = t.rising ? crossing(values, lastOnSide, low) : crossing(values, i - 1, low);
            t.high = t.rising ? crossing(values, i - 1, high) : crossing(values, lastOnSide, high);
            // The last passage of the middle level on the way.
            std::size_t k = i - 1;
            while (k > lastOnSide && (t.rising ? values[k] >= middle : values[k] <= middle)) --k;
            t.middle = crossing(values, k, middle);
            found.push_back(t);
        }
        side = now;
        lastOnSide = i;
    }
    return found;
}

}  // namespace measure
