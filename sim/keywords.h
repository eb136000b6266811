// Mnemonics as an IEEE 488.2 device takes and gives them: written in the tables with
// the short form in capitals ("RIBInary"), taken in the long or the short form in any
// letter case, answered long in capitals or short.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// "RIBINARY" for "RIBInary".
std::string upper(std::string_view text);
// "RIBI" for "RIBInary".
std::string shortForm(std::string_view keyword);
// The long form or the short form, in any letter case.
bool isKeyword(std::string_view text, std::string_view keyword);
// The keyword as a reply: its long form with VERBOSE on, else its short form.
std::string keywordReply(std::string_view keyword, bool verbose);

}  // namespace sim
