#include "sim/numbers.h"

#include <charconv>

namespace sim {

// As printf's "%.4E" writes it, without its format parsing: to_chars rounds the
// same, and its letters ("e", "inf", "nan") go to capitals as printf gives them.
std::string realText(double value) {
    char text[32];
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 4).ptr;
    for (char* at = text; at < end; ++at)
        if (*at >= 'a' && *at <= 'z') *at = char(*at - 'a' + 'A');
    return std::string(text, end);
}

}  // namespace sim
