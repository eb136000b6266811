// Everything a simulated scope remembers: front-panel settings, the data transfer
// settings and the reference memories.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/curve_format.h"
#include "sim/families.h"
#include "sim/sources.h"

namespace sim {

enum class AcquireMode { sample, envelope, average };

// The acquisition modes by their keyword, the short form in capitals.
struct ModeKeyword {
    AcquireMode mode;
    const char* keyword;
};
inline constexpr ModeKeyword modeKeywords[] = {
    {AcquireMode::sample, "SAMPLE"}, {AcquireMode::envelope, "ENVelope"}, {AcquireMode::average, "AVErage"}};

// 25 levels per division; a level L stands for yzero + (L - yoff) * ymult volts.
constexpr int levelsPerDivision = 25;
constexpr int largestOffset = 125;
// 50 points per division of the time base.
constexpr int pointsPerDivision = 50;

struct Channel {
    double voltsPerDivision;
    int offsetLevels;  // YOFF, within +-125
    bool on;
    bool operator==(const Channel&) const = default;
};

struct MathWave {
    double voltsPerDivision;
    bool on;
    bool operator==(const MathWave&) const = default;
};

struct Preamble {
    double xincr = 1e-5;
    double ymult = 0.02;
    int yoff = 0;
    double yzero = 0.0;
    bool envelope = false;  // PT_FMT ENV: the curve is (lower, upper) pairs
    bool operator==(const Preamble&) const = default;
};

struct Reference {
    DWORD size = 0;        // allocated points; 0 = not allocated
    bool written = false;  // a curve arrived since the allocation
    bool shown = false;
    Preamble preamble;
    std::vector<int8_t> levels;  // `size` levels once written
    bool operator==(const Reference&) const = default;
};

struct ScopeSettings {
    bool header = true;
    bool verbose = true;
    AcquireMode mode = AcquireMode::sample;
    DWORD envelopes = 1;
    DWORD dataStart = 1;
    DWORD dataStop = 0;
    Source dataSource{SourceKind::channel, 0};
    Source dataTarget{SourceKind::reference, 0};
    DataFormat format;  // DATA:ENCDG and DATA:WIDTH
    DWORD recordLength = 1000;
    double secondsPerDivision = 5e-4;
    std::vector<Channel> channels;
    std::vector<MathWave> maths;
    std::vector<Reference> references;
    bool operator==(const ScopeSettings&) const = default;
};

// A scope just switched on: a sine on CH1, a square on CH2, CH3 off, a triangle on
// CH4; MATH1 = CH1 + CH2 on, MATH2 = CH1 - CH2 and MATH3 = -CH1 off; references
// empty (unallocated where the family allocates them).
ScopeSettings defaultSettings(const Family& family);

}  // namespace sim
