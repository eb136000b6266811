// The waveforms a scope offers by name: channels CH1.., references REF1.., maths MATH1...
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/families.h"

namespace sim {

enum class SourceKind { channel, reference, math };

struct Source {
    SourceKind kind = SourceKind::channel;
    int index = 0;  // 0 for CH1, REF1, MATH1
    bool operator==(const Source&) const = default;
};

// The family's source of that name, in any letter case; nothing for another name.
std::optional<Source> findSource(const Family& family, std::string_view name);
// The kind of a name in a source's form ("CH9", "REF5"), whether the family has that
// source or not; nothing for any other name.
std::optional<SourceKind> sourceKindOf(std::string_view name);
std::string sourceName(Source source);

}  // namespace sim
