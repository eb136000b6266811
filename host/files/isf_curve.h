// The curve of an ISF file: where its levels lie after CURVE (a binary block
// "#<D><length><bytes>", or comma-separated numbers) and their decoding into
// 16-bit levels, for every width, sign and byte order. The decoding is on the data
// path of every large file read, and written to be vectorised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/files/isf_format.h"

namespace wavefile {

struct CurvePlace {
    uint64_t dataAt = 0;  // offset in the file of the first level's byte (or text)
    uint64_t bytes = 0;   // bytes of the block, or of the text
    uint64_t levels = 0;  // levels it holds: NR_PT, or an envelope's pairs' levels
};

// The bytes right after CURVE and its blank (`start`, at least what a block header
// takes when the file holds it), at offset `curveAt` of a file of `fileSize` bytes.
// "" or what is wrong. An ASCII curve's count is found later, from its text.
std::string placeCurve(std::string_view start, uint64_t curveAt, uint64_t fileSize, const IsfFormat& format,
                       CurvePlace& place);

// `count` levels of 1-byte points from the block's bytes, as 16-bit words.
void widenBytes(const unsigned char* bytes, std::size_t count, const IsfFormat& format, int16_t* levels);
// 2-byte points read into `levels` as they lay in the file, put in the machine's order.
void toMachineOrder(int16_t* levels, std::size_t count, const IsfFormat& format);

// The number of values in an ASCII curve's text (commas + 1), the blanks and ';'
// that may end it left out; 0 for a text of no value.
uint64_t asciiCount(std::string_view text);
// The values of an ASCII curve, `count` of them; "" or what is wrong, naming the point.
std::string decodeAscii(std::string_view text, const IsfFormat& format, int16_t* levels, uint64_t count);

// What a file may hold after its curve: a line end, blanks, the ';' of the command.
bool onlyEnding(std::string_view rest);

// The levels a header's NR_PT asks of a block or text: NR_PT, for an envelope NR_PT
// or NR_PT rounded down to even (this family's writer rounds).
bool levelCountFits(const IsfFormat& format, uint64_t levels);
// "" when they fit, else why not: an envelope's odd count of levels, or the count
// beside NR_PT, of a block (its levels) or of an ASCII curve (its values).
std::string levelCountTrouble(const IsfFormat& format, uint64_t levels, bool block);

}  // namespace wavefile
