/*
 * Splits a program message into units, each with its full header path, a query flag and its
 * arguments, and extracts the data of block arguments. One position runs through the message and
 * the helpers advance it, so each must leave it where the next expects to start. Blocks are
 * stepped over by their stated length, which keeps commas and semicolons in binary data from
 * separating anything.
 */
#include "sim/message.h"


namespace sim {

namespace {

// Every control character but none of the text counts as white space, so a line
// feed or the backspace that follows a block are simply skipped.
bool isWhite(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void skipWhite(std::string_view text, size_t& pos) {
    while (pos < text.size() && isWhite(text[pos])) ++pos;
}

bool startsBlock(std::string_view text, size_t pos) {
    return text[pos] == '#' && pos + 1 < text.size() && isDigit(text[pos + 1]);
}

// The length of the block starting at `pos`, clipped to the text.
size_t blockLength(std::string_view text, size_t pos) {
    size_t digits = size_t(text[pos + 1] - '0');
    // "#0" states no length, so the block takes the rest of the message, later commands included.
    if (digits == 0) return text.size() - pos;
    size_t count = 0;
    size_t at = pos + 2;
    for (; at < text.size() && at < pos + 2 + digits && isDigit(text[at]); ++at)
        count = count * 10 + size_t(text[at] - '0');
    // For "#15hello" this is 3 header bytes plus 5. A block cut short is clipped here and still
    // becomes an argument; blockData() is what rejects it.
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
        if (quote == '"' || quote == '\'') {
            size_t close = text.find(quote, pos + 1);
            // Separators inside quotes belong to the argument; an unclosed quote runs to the end
            // of the text.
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

std::vector<ProgramUnit> splitMessage(std::string_view message) {
    std::vector<ProgramUnit> units;
    // The path that a unit without ':' continues: its last command's header without
    // the final mnemonic.
    std::vector<std::string> base;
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

        ProgramUnit unit;
        unit.query = !header.empty() && header.back() == '?';
        if (unit.query) header.remove_suffix(1);
        // A common command ("*OPC") stands at the root and leaves the path as it was.
        bool common = !header.empty() && header.front() == '*';
        // After "DATA:ENCDG RIB", the unit "WIDTH 2" gets the path DATA, WIDTH, while ":WIDTH 2"
        // gets WIDTH alone.
        if (!rooted && !common) unit.path = base;
        for (size_t from = 0;;) {
            size_t colon = header.find(':', from);
            // At the last name colon is npos, and substr() clips the oversized count. Even an
            // empty header adds one name, so end() - 1 below is valid.
            unit.path.emplace_back(header.substr(from, colon - from));
            if (colon == std::string_view::npos) break;
            from = colon + 1;
        }
        if (!common) base.assign(unit.path.begin(), unit.path.end() - 1);

        skipWhite(message, pos);
        while (pos < message.size() && message[pos] != ';') {
            // At a comma this returns an empty argument without moving, and the comma step below
            // makes the progress. Text right after a block starts a new argument even without a
            // comma.
            unit.arguments.push_back(readArgument(message, pos));
            skipWhite(message, pos);
            if (pos < message.size() && message[pos] == ',') {
                ++pos;
                skipWhite(message, pos);
            }
        }
        units.push_back(std::move(unit));
    }
    return units;
}

std::optional<std::string_view> blockData(std::string_view argument) {
    if (argument.size() < 2 || argument[0] != '#' || !isDigit(argument[1])) return std::nullopt;
    size_t digits = size_t(argument[1] - '0');
    if (digits == 0) return argument.substr(2);
    // Ensures that the loop below finds each of its digits inside the argument.
    if (argument.size() < 2 + digits) return std::nullopt;
    size_t count = 0;
    for (size_t i = 2; i < 2 + digits; ++i) {
        if (!isDigit(argument[i])) return std::nullopt;
        count = count * 10 + size_t(argument[i] - '0');
    }
    // The length must match exactly: "#15hello" passes, while one byte fewer or more gives no
    // data.
    if (argument.size() != 2 + digits + count) return std::nullopt;
    return argument.substr(2 + digits);
}

}  // namespace sim
