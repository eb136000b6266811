/*
 * Rounds volts to signed bytes around a centre that is itself a whole number of levels. The volts
 * per level are the caller's, or the first of the ascending steps that is wide enough. Errors come
 * back as text, and the scaling fields are set only on success.
 */
#include "host/scale_choice.h"

#include <algorithm>
#include <cmath>

std::vector<double> scaleSteps() {
    std::vector<double> steps;
    for (double decade = 0.001; decade < 5000; decade *= 10)
        for (double factor : {2.0, 5.0, 10.0})
            if (decade * factor < 5001) steps.push_back(decade * factor / 25);
    return steps;
}

std::string chooseScale(const double* volts, std::size_t count, double voltsPerLevel, ScaleChoice& choice) {
    if (count == 0) return "no volts to make a waveform of";
    if (!std::all_of(volts, volts + count, [](double v) { return std::isfinite(v); }))
        return "the volts hold a value that is not a finite number";
    auto [low, high] = std::minmax_element(volts, volts + count);
    if (voltsPerLevel == 0) {
        // 252 levels leave room for a level 0 rounded to a whole level.
        const double needed = (*high - *low) / 252;
        std::vector<double> steps = scaleSteps();
        // Constant volts need 0 and so get the smallest step.
        auto step = std::find_if(steps.begin(), steps.end(), [needed](double s) { return s >= needed; });
        if (step == steps.end()) return "the volts span more than the largest scale of the scope";
        voltsPerLevel = *step;
    } else if (!(voltsPerLevel > 0) || !std::isfinite(voltsPerLevel)) {
        return "volts_per_level must be a positive number";
    }
    // For volts from 0 to 1 the step is 0.004, the centre 125 levels or 0.5 V, and the levels run
    // from -125 to 125.
    const double zero = std::round((*high + *low) / 2 / voltsPerLevel) * voltsPerLevel;
    choice.levels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        double levelOf = std::round((volts[i] - zero) / voltsPerLevel);
        if (levelOf < -128 || levelOf > 127) return "the volts span more than 255 levels of volts_per_level";
        choice.levels[i] = int8_t(levelOf);
    }
    choice.voltsPerLevel = voltsPerLevel;
    choice.zeroLevelValue = zero;
    return "";
}
