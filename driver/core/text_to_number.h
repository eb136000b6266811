// Numbers in the instrument's replies: optional blanks, sign, digits with a decimal
// point and an exponent; reading stops at the first character that does not fit,
// and a text without digits gives 0.
#pragma once

#include <cstdint>

double textToReal(const char* text);
// Read wide, so that no reply overflows while it is read: saturates at +-2^62.
int64_t textToInteger(const char* text);

// Whether textToReal finds a number at the start of the text, not the 0 of a text
// without digits ("NaN", "INF", nothing).
bool isRealText(const char* text);
// Whether the text is an integer and nothing more (blanks and a line end around it):
// a count given as "1.0E3" or "500.5" would be read as another count.
bool isIntegerText(const char* text);
