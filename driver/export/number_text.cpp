#include "driver/export/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

std::string numberText(double value) {
    double magnitude = std::fabs(value);
    if (std::isnan(magnitude)) magnitude = 0.0;
    if (std::isinf(magnitude)) magnitude = std::numeric_limits<double>::max();
    // The conversion rounds to five digits and carries into the exponent (99999.5
    // gives 1.0000e+05); only the exponent's form changes.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.4e", magnitude);
    char* exponent = std::strchr(digits, 'e');
    *exponent = '\0';
    return std::string(digits) + "E" + std::to_string(std::atoi(exponent + 1));
}
