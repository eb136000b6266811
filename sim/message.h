// An IEEE 488.2 program message split into its units: ';' separates them, a leading
// ':' starts a unit at the root, and a unit after ';' without ':' continues the
// header path of the unit before it ("wfmpre:CH1:ymult?;xincr?" asks for
// WFMPRE:CH1:XINCR); a common command ("*OPC") neither takes nor changes that
// path. Arguments are separated by ',', and a definite-length block ("#<digit
// count><byte count><bytes>") is taken whole, whatever bytes it holds. The
// arguments are views of the message: they last as long as its text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct ProgramUnit {
    std::vector<std::string> path;  // header mnemonics from the root, as received
    bool query = false;
    std::vector<std::string_view> arguments;
};

std::vector<ProgramUnit> splitMessage(std::string_view message);

// The data bytes of a block argument; nothing when the argument is no block or its
// byte count runs past its end. "#0" is an indefinite block: the rest of the message.
std::optional<std::string_view> blockData(std::string_view argument);

}  // namespace sim
