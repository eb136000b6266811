#include "sim/keywords.h"

#include <strings.h>

#include <cctype>

namespace sim {

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The length of the short form: the capitals (and digits, marks) before the first
// small letter. The tables' keywords are plain ASCII, whatever the locale.
size_t shortLength(std::string_view keyword) {
    size_t end = 0;
    while (end < keyword.size() && !(keyword[end] >= 'a' && keyword[end] <= 'z')) ++end;
    return end;
}

}  // namespace

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = char(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string shortForm(std::string_view keyword) { return std::string(keyword.substr(0, shortLength(keyword))); }

bool isKeyword(std::string_view text, std::string_view keyword) {
    return sameLetters(text, keyword) || sameLetters(text, keyword.substr(0, shortLength(keyword)));
}

bool isAbbreviation(std::string_view text, std::string_view keyword) {
    return text.size() >= shortLength(keyword) && text.size() <= keyword.size() &&
           sameLetters(text, keyword.substr(0, text.size()));
}

std::string keywordReply(std::string_view keyword, bool verbose) {
    return verbose ? upper(keyword) : shortForm(keyword);
}

}  // namespace sim
