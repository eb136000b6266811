// Numbers in the instrument's replies: optional blanks, sign, digits with a decimal
// point and an exponent; reading stops at the first character that does not fit,
// and a text without digits gives 0.
#pragma once

#include <cstdint>

double textToReal(const char* text);
// Read wide, so that no reply overflows while it is read: saturates at +-2^62.
int64_t textToInteger(const char* text);
