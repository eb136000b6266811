// The header of an ISF waveform file as commands of the scope's syntax:
//   :WFMPRE:BYT_NR 2;BIT_NR 16;...;WFID "Ch1, DC coupling";...;:CURVE #520000...
// each command a header path and a value, up to the CURVE (or CURV) command whose
// data follows. Paths follow the scope's compound-header rule: a command without a
// leading ':' lives in the subsystem of the command before it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wavefile {

struct IsfCommand {
    std::string path;   // the full header path as written, without the leading ':': "WFMPRE:CH1:WFID"
    std::string value;  // the value as written, blanks around it removed: "\"CH1\"", "4.0000E-3"
};

struct IsfHeader {
    std::vector<IsfCommand> commands;  // in file order, the CURVE command not among them
    std::size_t curveAt = 0;           // offset of the curve's data, after CURVE and its blank
};

// The most header bytes before the curve: every writer's header is far shorter.
constexpr std::size_t largestIsfHeader = 8192;

// Splits the start of a file into its commands. `bytes` may hold more than the
// header (the curve's data follows it); "" or what is wrong, naming the field.
std::string splitIsfHeader(std::string_view bytes, IsfHeader& header);

// The last part of a path: "WFID" of "WFMPRE:CH1:WFID".
std::string_view fieldName(std::string_view path);
// Whether the path lies in the waveform preamble (WFMPRE or WFMP, any case).
bool inPreamble(std::string_view path);

// A quoted value without its quotes, doubled quotes inside made single; any other
// value as it is.
std::string unquoted(std::string_view value);

// Equal without regard to case.
bool sameWord(std::string_view a, std::string_view b);

}  // namespace wavefile
