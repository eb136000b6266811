#include "host/measure/state_levels.h"

#include <algorithm>
#include <vector>

namespace measure {

namespace {

constexpr std::size_t largestBins = 256;
// A mode stands out when its bin holds this many times a half's average bin.
constexpr double standingOut = 2.0;

struct Bin {
    std::size_t count = 0;
    double sum = 0;
};

// The mean of the values in the fullest bin of [first, last), or `fallback` when
// that bin does not stand out.
double modeOf(const std::vector<Bin>& bins, std::size_t first, std::size_t last, double fallback, bool fromTop) {
    std::size_t total = 0, best = first;
    for (std::size_t i = first; i < last; ++i) {
        total += bins[i].count;
        // Of bins equally full, the one farther out wins.
        const bool fuller = bins[i].count > bins[best].count || (fromTop && bins[i].count == bins[best].count);
        if (fuller) best = i;
    }
    if (total == 0 || bins[best].count == 0) return fallback;
    const double average = double(total) / double(last - first);
    if (double(bins[best].count) < standingOut * average) return fallback;
    return bins[best].sum / double(bins[best].count);
}

}  // namespace

StateLevels stateLevels(std::span<const double> values) {
    StateLevels levels;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    levels.minimum = *low;
    levels.maximum = *high;
    const double span = levels.maximum - levels.minimum;
    if (!(span > 0)) {
        levels.base = levels.top = levels.minimum;
        return levels;
    }
    const std::size_t count = std::clamp<std::size_t>(values.size() / 8, 8, largestBins) / 2 * 2;
    std::vector<Bin> bins(count);
    const double perBin = double(count) / span;
    for (double value : values) {
        const std::size_t bin = std::min(count - 1, std::size_t((value - levels.minimum) * perBin));
        ++bins[bin].count;
        bins[bin].sum += value;
    }
    levels.base = modeOf(bins, 0, count / 2, levels.minimum, false);
    levels.top = modeOf(bins, count / 2, count, levels.maximum, true);
    return levels;
}

}  // namespace measure
