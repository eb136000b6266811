// Text from outside (file names, waveform names, what a file or a scope said) made
// safe for where it goes: a terminal line, an XML 1.0 document, a JSON string.
//
// One rule for all three: each byte of what the format may not hold is written as
// the four characters \xNN (lower-case hex); everything else stays as it is, and a
// backslash stays one backslash. No format holds
//   - bytes that are not well-formed UTF-8 (cut, overlong, surrogate, above U+10FFFF),
//   - C0 control characters (tab and line feed included: a name is one line), DEL,
//     and C1 control characters (U+0080..U+009F, whose CSI a terminal obeys),
//   - noncharacters (U+FDD0..U+FDEF, and U+FFFE and U+FFFF of every plane).
// A terminal line holds no invisible format control either: bidirectional controls
// that reorder what follows them, zero-width characters, the soft hyphen, tags.
#pragma once

#include <string>
#include <string_view>

namespace text {

// ascii: 7-bit text alone, as an instrument's replies are: every byte from 0x80 up
// escaped too, whatever it spells.
enum class Format { terminal, xml, json, ascii };

// The text with what `format` may not hold escaped.
std::string safeText(std::string_view text, Format format);

// safeText(text, Format::terminal): a name or a message as a terminal shows it.
std::string shown(std::string_view text);

// safeText(text, Format::xml) as character data or an attribute value: the markup
// characters & < > " ' as entity references besides.
std::string xmlEscaped(std::string_view text);

}  // namespace text
