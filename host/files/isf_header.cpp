/*
 * Splits the text before an ISF curve into paths and values, and holds the small name and quote
 * helpers the other readers share. splitIsfHeader walks the bytes once, carrying the subsystem
 * from each command to the next, and ends at CURVE or at the first error. Paths are completed
 * before they are stored, so inPreamble and fieldName can judge a command without its neighbours.
 * Quotes stay in the stored values until unquoted takes them off.
 */
#include "host/files/isf_header.h"

#include <algorithm>
#include <cctype>

#include "host/files/field_numbers.h"

namespace wavefile {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of a quoted text starting at `at` (its opening quote), past its closing
// quote; npos when it does not close.
std::size_t pastQuoted(std::string_view bytes, std::size_t at) {
    const char quote = bytes[at];
    // In "a""b" the quote at offset 2 is followed by another, so both are skipped, and the one at
    // 5 closes the text: the result is 6. A quote of the other kind is plain text.
    for (std::size_t i = at + 1; i < bytes.size(); ++i) {
        if (bytes[i] != quote) continue;
        if (i + 1 < bytes.size() && bytes[i + 1] == quote) {
            ++i;  // a doubled quote stands for one inside the text
            continue;
        }
        return i + 1;
    }
    return std::string_view::npos;
}

// The subsystem a command leaves for the ones after it: its path less the last part.
std::string subsystemOf(const std::string& path) {
    const std::size_t colon = path.rfind(':');
    return colon == std::string::npos ? "" : path.substr(0, colon + 1);
}

// Judged by the last part alone, so a CURVE written without its leading ':' after a preamble
// field, and thus completed to "WFMPRE:CURVE", still ends the header.
bool isCurve(std::string_view path) {
    std::string_view name = fieldName(path);
    return sameWord(name, "CURVE") || sameWord(name, "CURV");
}

// Through the unsigned cast, bytes from 0x80 up pass; as a signed char they would be negative and
// fail the comparison.
bool printable(char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; }

}  // namespace

bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::string_view fieldName(std::string_view path) {
    const std::size_t colon = path.rfind(':');
    return colon == std::string_view::npos ? path : path.substr(colon + 1);
}

bool inPreamble(std::string_view path) {
    const std::string_view first = path.substr(0, path.find(':'));
    return sameWord(first, "WFMPRE") || sameWord(first, "WFMP");
}

std::string unquoted(std::string_view value) {
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
        return std::string(value);
    const char quote = value.front();
    std::string text;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        text += value[i];
        if (value[i] == quote && value[i + 1] == quote) ++i;
    }
    return text;
}

std::string splitIsfHeader(std::string_view bytes, IsfHeader& header) {
    header = {};
    const std::string_view head = bytes.substr(0, largestIsfHeader);
    const std::string tooLong = "no CURVE within the first " + std::to_string(largestIsfHeader) +
                                " bytes, more than any waveform header holds";
    std::string subsystem;
    std::size_t at = 0;
    while (true) {
        while (at < head.size() && (blank(head[at]) || head[at] == ';')) ++at;
        // Running out of `head` has two causes, told apart by the size of `bytes`: the limit cut
        // the header off, or the file itself ended.
        if (at >= head.size())
            return bytes.size() > largestIsfHeader ? tooLong : "no CURVE: the file ends in its header";
        // The header path: up to a blank or the end of the command.
        const std::size_t pathStart = at;
        while (at < head.size() && !blank(head[at]) && head[at] != ';') {
            if (!printable(head[at]) || head[at] == '"' || head[at] == '\'')
                return "a header path holds a byte that no path has, at byte " + std::to_string(at);
            ++at;
        }
        std::string_view written = head.substr(pathStart, at - pathStart);
        // `written` is not empty here, since the loops above stopped at a byte that is neither
        // blank nor ';'.
        const bool rooted = written.front() == ':';
        if (rooted) written.remove_prefix(1);
        // After "WFMPRE:BYT_NR", a bare "BIT_NR" becomes "WFMPRE:BIT_NR", while ":CURVE" starts
        // from the root and becomes "CURVE".
        std::string path = (rooted ? "" : subsystem) + std::string(written);
        if (header.commands.empty() && !inPreamble(path))
            return "no :WFMPRE: (or :WFMP:) header at the start";
        if (isCurve(path)) {
            // This looks in `bytes`, not `head`, because a CURVE that ends right at the limit has
            // its blank just past it.
            if (at >= bytes.size()) return "CURVE holds no data: the file ends there";
            if (!blank(bytes[at])) return "CURVE is not followed by a blank and its data";
            header.curveAt = at + 1;
            return "";
        }
        // The value: up to the ';' that ends the command, quoted texts whole.
        while (at < head.size() && (head[at] == ' ' || head[at] == '\t')) ++at;
        const std::size_t valueStart = at;
        while (at < head.size() && head[at] != ';') {
            // Jumping over the whole text keeps a ';' inside it, as in "Ch1; DC", from ending the
            // command.
            if (head[at] == '"' || head[at] == '\'') {
                const std::size_t end = pastQuoted(head, at);
                if (end == std::string_view::npos)
                    return bytes.size() > largestIsfHeader ? tooLong
                                                           : std::string(fieldName(path)) + ": its text has no closing quote";
                at = end;
                continue;
            }
            if (!printable(head[at]) && !blank(head[at]))
                return std::string(fieldName(path)) + ": its value holds a control byte";
            ++at;
        }
        // A path such as "WFMPRE:" passes the preamble test but has nothing after its last colon.
        if (fieldName(path).empty()) return "an empty header name at byte " + std::to_string(pathStart);
        header.commands.push_back({path, std::string(trimmed(head.substr(valueStart, at - valueStart)))});
        // `at` rests on the ';' or at the end of `head`, and the next round deals with either.
        subsystem = subsystemOf(path);
    }
}

}  // namespace wavefile
