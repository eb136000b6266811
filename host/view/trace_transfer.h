// A trace as the page receives it: binary levels with their scaling, not numbers in
// JSON. A range longer than twice the plot's columns goes as the lowest and the
// highest level of each column, so that no extreme is lost; a shorter one goes
// point for point.
//
// Layout, little-endian: a 64-byte header
//   0 "KVXT"   4 u32 version (1)   8 u32 flags (1: a lower array follows, 2: reduced)
//   12 u32 values in each array   16 u32 points in the record
//   20 u32 first point of the range   24 u32 end of the range (one past its last point)
//   28 u32 0   32 f64 sample interval   40 f64 volts per level   48 f64 value of level 0
//   56 f64 points per value (1 when not reduced)
// then the upper (or highest) levels as i32, then the lower (or lowest) ones.
#pragma once

#include <cstdint>
#include <string>

#include "host/waveform_view.h"

namespace view {

constexpr uint32_t twoArrays = 1;
constexpr uint32_t reducedColumns = 2;

// Points from..to (end excluded, both kept within the record) in at most `columns`
// values per array (at least 1).
std::string encodeTrace(const WaveformView& trace, uint32_t from, uint32_t to, uint32_t columns);

}  // namespace view
