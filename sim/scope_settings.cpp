/*
 * Fills each list of the power-on settings to the family's count, from tables that hold four
 * channels and three maths; a family with more needs longer tables first.
 */
#include "sim/scope_settings.h"

namespace sim {

namespace {

constexpr Channel defaultChannels[] = {{0.5, 0, true}, {0.5, 25, true}, {0.2, 0, false}, {0.2, -25, true}};
constexpr MathWave defaultMaths[] = {{1.0, true}, {1.0, false}, {0.5, false}};

}  // namespace

ScopeSettings defaultSettings(const Family& family) {
    ScopeSettings settings;
    settings.dataStop = family.maxRecordLength;
    settings.channels.assign(defaultChannels, defaultChannels + family.channels);
    settings.maths.assign(defaultMaths, defaultMaths + family.maths);
    // Curves stay empty and unwritten here; a fixed size reserves no levels.
    settings.references.resize(size_t(family.references));
    for (Reference& reference : settings.references) reference.size = family.fixedReferenceLength;
    return settings;
}

}  // namespace sim
