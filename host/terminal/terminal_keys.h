// Keys from a terminal's input: the bytes a terminal in raw mode sends, decoded.
#pragma once

#include <string>

// `resize` is no key: the terminal changed its size, and what is shown is drawn again.
enum class KeyKind { character, tab, backTab, up, down, left, right, enter, escape, backspace, endOfInput, resize };

struct Key {
    KeyKind kind;
    char character = 0;  // printable ASCII, for KeyKind::character
};

struct KeyInput {
    int fd = -1;
    // Readable (and drained here) when the terminal changed its size; -1 for none.
    int resizeFd = -1;
    std::string pending;   // read while looking for the end of an escape sequence
    bool ended = false;    // end of input, or the terminal failed: every key is endOfInput
    bool resized = false;  // a size change not told yet
};

// How long the rest of an escape sequence may take before an ESC counts as the
// Escape key alone.
constexpr int escapeWaitMilliseconds = 100;

// Waits for the next key as long as it takes, or for a size change; bytes that are
// no key here (other control characters, unknown sequences, bytes beyond ASCII)
// are skipped. Ctrl-C is Escape: in raw mode the terminal sends no signal for it.
Key readKey(KeyInput& input);
