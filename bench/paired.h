// A benchmark timed pair by pair against its baselines: every iteration runs the
// subject, then each baseline, each on its own clock, so that a drift of the
// machine's speed falls on both sides of a ratio. The iteration time is the
// subject's (register with UseManualTime); the counters give each baseline's median
// time in microseconds and the median of the pairwise ratios subject / baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

class Paired {
public:
    Paired(benchmark::State& state, std::vector<std::string> baselines)
        : state_(state), names_(std::move(baselines)), baselineTimes_(names_.size()) {}

    // Runs the work once and gives its time in seconds.
    template <typename Work>
    static double timeOf(Work&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The subject's time of this iteration, then the baselines' in the order named.
    void record(double subject, std::initializer_list<double> baselines) {
        state_.SetIterationTime(subject);
        subjectTimes_.push_back(subject);
        size_t i = 0;
        for (double baseline : baselines) baselineTimes_[i++].push_back(baseline);
    }

    // Counters "<baseline>_us" and "x_<baseline>" for every baseline.
    ~Paired() {
        if (subjectTimes_.empty()) return;
        for (size_t i = 0; i < names_.size(); ++i) {
            std::vector<double> ratios;
            for (size_t k = 0; k < subjectTimes_.size(); ++k)
                ratios.push_back(subjectTimes_[k] / baselineTimes_[i][k]);
            state_.counters[names_[i] + "_us"] = median(baselineTimes_[i]) * 1e6;
            state_.counters["x_" + names_[i]] = median(ratios);
        }
    }

    Paired(const Paired&) = delete;
    Paired& operator=(const Paired&) = delete;

private:
    static double median(std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }

    benchmark::State& state_;
    std::vector<std::string> names_;
    std::vector<double> subjectTimes_;
    std::vector<std::vector<double>> baselineTimes_;
};
