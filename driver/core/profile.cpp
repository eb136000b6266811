/*
 * Builds the table of sources once, during static initialisation, from the counts in modelProfile,
 * and answers lookups by id from it. Ids run on without gaps in table order, so the reference
 * bounds, which are computed from the counts alone, match the table while no count exceeds nine.
 */
#include "driver/core/profile.h"

#include <cstdio>
#include <vector>

namespace {

std::vector<Source> buildSourceTable() {
    std::vector<Source> table;
    auto add = [&table](const char* prefix, int count) {
        // A 6-byte slot holds a name with one digit.
        for (unsigned i = 1; i <= unsigned(count) && i <= 9; ++i) {
            Source source{};
            std::snprintf(source.name, sizeof source.name, "%s%u", prefix, i);
            // Taken before the push: with four channels, CH1 to CH4 get 501 to 504 and REF1 gets
            // 505.
            source.id = WORD(firstSourceId + table.size());
            table.push_back(source);
        }
    };
    add("CH", modelProfile.channelCount);
    add("REF", modelProfile.referenceCount);
    add("MATH", modelProfile.mathCount);
    return table;
}

const std::vector<Source> sources = buildSourceTable();

}  // namespace

std::span<const Source> sourceTable() { return sources; }

const Source* findSource(WORD id) {
    for (const Source& source : sources)
        if (source.id == id) return &source;
    return nullptr;
}

WORD firstReferenceId() { return WORD(firstSourceId + modelProfile.channelCount); }
// Inclusive; without references it lies one below firstReferenceId(), an empty range.
WORD lastReferenceId() { return WORD(firstReferenceId() + modelProfile.referenceCount - 1); }

std::string helpKey(const char* suffix) { return std::string(modelProfile.familyCode) + suffix; }
