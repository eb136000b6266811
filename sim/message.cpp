/*
 * Cuts a program message into units in one pass from left to right, with a single position that
 * the helpers move forward. Each unit's header is split at ':' and put after the mnemonics it
 * takes over from an earlier unit, and its arguments are cut as views of the message. A block's
 * header is read under two rules: while splitting, a length that runs past the text is clipped,
 * whereas blockData gives nothing for such a block.
 */
#include "sim/message.h"

#include <cstddef>

namespace sim {

namespace {

// Every control character but none of the text counts as white space, so a line
// feed or the backspace that follows a block are simply skipped.
bool isWhite(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void skipWhite(std::string_view text, size_t& pos) {
    while (pos < text.size() && isWhite(text[pos])) ++pos;
}

// Reads text[pos] unchecked, so `pos` must lie inside the text. A digit must follow the '#', which
// leaves a text such as "#H1F" an ordinary argument.
bool startsBlock(std::string_view text, size_t pos) {
    return text[pos] == '#' && pos + 1 < text.size() && isDigit(text[pos + 1]);
}

// The length of the block starting at `pos`, clipped to the text.
size_t blockLength(std::string_view text, size_t pos) {
    size_t digits = size_t(text[pos + 1] - '0');
    if (digits == 0) return text.size() - pos;
    // For "#15hello" the one digit gives count 5; the header is 3 characters long, so the block is
    // 8.
    size_t count = 0;
    size_t at = pos + 2;
    for (; at < text.size() && at < pos + 2 + digits && isDigit(text[at]); ++at)
        count = count * 10 + size_t(text[at] - '0');
    return std::min(at - pos + count, text.size() - pos);
}

std::string_view readArgument(std::string_view text, size_t& pos) {
    size_t start = pos;
    if (startsBlock(text, pos)) {
        pos += blockLength(text, pos);
        return text.substr(start, pos - start);
    }
    while (pos < text.size() && text[pos] != ',' && text[pos] != ';') {
        char quote = text[pos];
        // A ',' or ';' inside quotes does not end the argument. An unclosed quote takes the rest
        // of the message.
        if (quote == '"' || quote == '\'') {
            size_t close = text.find(quote, pos + 1);
            pos = close == std::string_view::npos ? text.size() : close + 1;
        } else {
            ++pos;
        }
    }
    size_t end = pos;
    while (end > start && isWhite(text[end - 1])) --end;
    return text.substr(start, end - start);
}

}  // namespace

void splitMessage(std::string_view message, std::vector<ProgramUnit>& units) {
    size_t count = 0;
    // The path that a unit without ':' continues: the first `baseLength` mnemonics of
    // unit `baseUnit`.
    size_t baseUnit = 0;
    size_t baseLength = 0;
    size_t pos = 0;
    while (true) {
        skipWhite(message, pos);
        if (pos >= message.size()) break;
        if (message[pos] == ';') {
            ++pos;
            continue;
        }
        bool rooted = message[pos] == ':';
        if (rooted) ++pos;
        size_t start = pos;
        while (pos < message.size() && !isWhite(message[pos]) && message[pos] != ';') ++pos;
        std::string_view header = message.substr(start, pos - start);

        if (count == units.size()) units.emplace_back();
        // Taken after emplace_back, which can move the units and would leave an earlier reference
        // dangling.
        ProgramUnit& unit = units[count];
        unit.query = !header.empty() && header.back() == '?';
        if (unit.query) header.remove_suffix(1);
        // A common command ("*OPC") stands at the root and leaves the path as it was.
        bool common = !header.empty() && header.front() == '*';
        // In "DATA:ENCDG ASCII;WIDTH 1" the first unit leaves baseLength 1, so the second starts
        // from DATA and its path becomes DATA, WIDTH.
        if (rooted || common || baseLength == 0)
            unit.path.clear();
        else
            unit.path.assign(units[baseUnit].path.begin(), units[baseUnit].path.begin() + ptrdiff_t(baseLength));
        for (size_t from = 0;;) {
            size_t colon = header.find(':', from);
            unit.path.emplace_back(header.substr(from, colon - from));
            if (colon == std::string_view::npos) break;
            from = colon + 1;
        }
        if (!common) {
            baseUnit = count;
            baseLength = unit.path.size() - 1;
        }

        unit.arguments.clear();
        skipWhite(message, pos);
        while (pos < message.size() && message[pos] != ';') {
            // An argument may be empty: "1,,2" gives three arguments. "1," gives only one, because
            // the loop ends with the text.
            unit.arguments.push_back(readArgument(message, pos));
            skipWhite(message, pos);
            if (pos < message.size() && message[pos] == ',') {
                ++pos;
                skipWhite(message, pos);
            }
        }
        ++count;
    }
    units.resize(count);
}

std::vector<ProgramUnit> splitMessage(std::string_view message) {
    std::vector<ProgramUnit> units;
    splitMessage(message, units);
    return units;
}

std::optional<std::string_view> blockData(std::string_view argument) {
    if (argument.size() < 2 || argument[0] != '#' || !isDigit(argument[1])) return std::nullopt;
    size_t digits = size_t(argument[1] - '0');
    if (digits == 0) return argument.substr(2);
    if (argument.size() < 2 + digits) return std::nullopt;
    size_t count = 0;
    for (size_t i = 2; i < 2 + digits; ++i) {
        if (!isDigit(argument[i])) return std::nullopt;
        count = count * 10 + size_t(argument[i] - '0');
    }
    // The size must match exactly: "#13ab" and "#13abcd" both give nothing.
    if (argument.size() != 2 + digits + count) return std::nullopt;
    return argument.substr(2 + digits);
}

}  // namespace sim
