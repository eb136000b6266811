// The host's reader of ISF waveform files of every flavour the format's writers
// use: 1- or 2-byte points, signed or unsigned, either byte order, binary or
// ASCII, plain or envelope, field names long or short. Bounded as every reader
// here: a header of at most largestIsfHeader bytes, a block no larger than the
// file holds, every count checked against the file before anything is allocated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/files/isf_format.h"
#include "host/files/levels.h"
#include "host/files/series.h"

namespace wavefile {

struct IsfWaveform {
    IsfFormat format;
    Levels levels;              // in file order, an envelope's as (lower, upper) pairs; of
                                // unsigned points (RP) the bits of unsigned numbers
    int32_t level(std::size_t i) const {
        return format.isSigned ? int32_t(levels[i]) : int32_t(uint16_t(levels[i]));
    }
    std::vector<Field> header;  // every field once (the last value of a repeat), texts unquoted;
                                // a field outside the preamble by its path ("DATA:START")
};

// "" or what is wrong with the file, naming the field ("YMULT nan: not a finite number");
// a refused file leaves `waveform` empty.
std::string readIsfFile(const std::string& path, IsfWaveform& waveform);
// The same of a file's bytes in memory.
std::string readIsfBytes(std::string_view bytes, IsfWaveform& waveform);

// `count` bytes at `offset` of a file of known size into `into`; false when it cannot.
using ReadAt = std::function<bool(uint64_t offset, void* into, std::size_t count)>;
std::string readIsf(uint64_t size, const ReadAt& readAt, IsfWaveform& waveform);

// Volts by (level - YOFF) x YMULT + YZERO, times by XZERO + XINCR x (index - PT_OFF);
// an envelope's pairs spread over two points each, as the driver shows them.
Series seriesOf(const IsfWaveform& waveform);

}  // namespace wavefile
