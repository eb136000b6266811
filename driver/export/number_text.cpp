#include "driver/export/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

std::string numberText(double value) {
    double magnitude = std::fabs(value);
    if (std::isnan(magnitude)) magnitude = 0.0;
    if (std::isinf(magnitude)) magnitude = std::numeric_limits<double>::max();
    // Digits as printf's %.4e gives them, rounded to five and carried into the
    // exponent (99999.5 gives 1.0000e+05); only the exponent's form changes. A send
    // writes three of these, where a formatted print was a tenth of its time.
    char digits[32];
    const char* const first = digits;
    const char* end = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::scientific, 4).ptr;
    const char* exponent = std::find(first, end, 'e');
    const char* exponentDigits = exponent + 1 + (exponent[1] == '+');
    int power = 0;
    std::from_chars(exponentDigits, end, power);
    return std::string(first, exponent) + "E" + std::to_string(power);
}
