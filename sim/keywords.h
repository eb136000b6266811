// Mnemonics as an IEEE 488.2 device takes and gives them: written in the tables with
// the short form in capitals ("RIBinary"), taken in the long or the short form in any
// letter case, answered long in capitals or short.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// "RIBINARY" for "RIBinary".
std::string upper(std::string_view text);
// "RIB" for "RIBinary".
std::string shortForm(std::string_view keyword);
// The long form or the short form, in any letter case.
bool isKeyword(std::string_view text, std::string_view keyword);
// Also any abbreviation between the two ("RIBI", "RIBIN" for "RIBinary"), as the
// scope takes an argument's keyword.
bool isAbbreviation(std::string_view text, std::string_view keyword);
// The keyword as a reply: its long form with VERBOSE on, else its short form.
std::string keywordReply(std::string_view keyword, bool verbose);

}  // namespace sim
