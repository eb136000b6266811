/*
 * Turns waveform names such as CH1 into Source values and back, driven by one table of prefixes.
 * Both lookups compare the prefix without regard to case and parse what follows as a number;
 * findSource also holds it against the family's counts. Names count from 1 and indices from 0, so
 * the two directions shift by one.
 */
#include "sim/sources.h"

#include <strings.h>

#include <charconv>

namespace sim {

namespace {

struct Kind {
    SourceKind kind;
    const char* prefix;
};

constexpr Kind kinds[] = {{SourceKind::channel, "CH"}, {SourceKind::reference, "REF"}, {SourceKind::math, "MATH"}};

int countOf(const Family& family, SourceKind kind) {
    switch (kind) {
    case SourceKind::channel: return family.channels;
    case SourceKind::reference: return family.references;
    case SourceKind::math: return family.maths;
    }
    return 0;
}

}  // namespace

std::optional<Source> findSource(const Family& family, std::string_view name) {
    for (const Kind& kind : kinds) {
        std::string_view prefix = kind.prefix;
        // Exactly one character may follow the prefix, so CH10 is no source whatever the family.
        // The length test comes first and keeps strncasecmp inside the view, which need not be
        // terminated.
        if (name.size() != prefix.size() + 1 || strncasecmp(name.data(), kind.prefix, prefix.size()) != 0) continue;
        int number = 0;
        auto [end, error] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), number);
        if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
        if (number < 1 || number > countOf(family, kind.kind)) return std::nullopt;
        return Source{kind.kind, number - 1};
    }
    return std::nullopt;
}

std::optional<SourceKind> sourceKindOf(std::string_view name) {
    for (const Kind& kind : kinds) {
        std::string_view prefix = kind.prefix;
        if (name.size() <= prefix.size() || strncasecmp(name.data(), kind.prefix, prefix.size()) != 0) continue;
        int number = 0;
        auto [end, error] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), number);
        // Trailing characters, overflow and numbers below 1 are refused: CH0, CH-1 and CH1x give
        // nothing.
        if (error != std::errc() || end != name.data() + name.size() || number < 1) return std::nullopt;
        return kind.kind;
    }
    return std::nullopt;
}

std::string sourceName(Source source) {
    for (const Kind& kind : kinds)
        if (kind.kind == source.kind) return kind.prefix + std::to_string(source.index + 1);
    return "";
}

}  // namespace sim
