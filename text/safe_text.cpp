#include "text/safe_text.h"

#include <cstddef>

namespace text {

namespace {

// The length of the well-formed UTF-8 sequence that `text` starts with and its code
// point, or 0 when the first byte starts none.
std::size_t sequenceAt(std::string_view text, char32_t& code) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || length > text.size()) return 0;
    // The second byte's range is narrower after some leads: no overlong form, no
    // surrogate, nothing above U+10FFFF.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < low || byte(1) > high) return 0;
    code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    return length;
}

bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

bool isNoncharacter(char32_t code) { return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE; }

// Invisible characters that change how a line reads: the soft hyphen, the
// bidirectional marks, embeddings, overrides and isolates, the zero-width space,
// joiners and no-break space, the invisible operators, the line and paragraph
// separators, the interlinear annotation marks and the tags.
bool isFormatControl(char32_t code) {
    return code == 0x00AD || code == 0x061C || code == 0x180E || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF ||
           (code >= 0xFFF9 && code <= 0xFFFB) || (code >= 0xE0000 && code <= 0xE007F);
}

bool holds(char32_t code, Format format) {
    if (isControl(code) || isNoncharacter(code)) return false;
    if (format == Format::ascii) return code < 0x80;
    return format != Format::terminal || !isFormatControl(code);
}

void appendEscaped(std::string& out, std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
}

}  // namespace

std::string safeText(std::string_view text, Format format) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = sequenceAt(text.substr(at), code);
        // A broken sequence is escaped a byte at a time: what follows its first byte
        // may start a sound one.
        const std::string_view piece = text.substr(at, length ? length : 1);
        if (length && holds(code, format))
            out += piece;
        else
            appendEscaped(out, piece);
        at += piece.size();
    }
    return out;
}

std::string shown(std::string_view text) { return safeText(text, Format::terminal); }

std::string xmlEscaped(std::string_view text) {
    std::string escaped;
    for (char c : safeText(text, Format::xml)) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace text
