#include "driver/core/command_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

void joinText(char* text, size_t size, std::initializer_list<std::string_view> pieces) {
    if (size == 0) return;
    size_t length = 0;
    for (std::string_view piece : pieces) {
        // One byte is held back for the NUL: with size 8 and 5 characters placed, a 4-character
        // piece gives only 2.
        const size_t taken = std::min(piece.size(), size - 1 - length);
        std::memcpy(text + length, piece.data(), taken);
        length += taken;
    }
    text[length] = '\0';
}

std::string_view decimalText(long long value, DecimalDigits& digits) {
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    // The view points into the caller's digits and has no NUL, so it must not outlive them.
    return {digits, size_t(end - digits)};
}
