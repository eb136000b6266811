// Any bytes through the one text rule and the one number parser. What a format's
// rule gives back holds nothing that the format may not hold, so the rule changes
// it no further; a number taken is finite, and is the value the C library reads
// from the same text (where it reads it in range).
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/decimal.h"
#include "text/safe_text.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (text::Format format : {text::Format::terminal, text::Format::xml, text::Format::json}) {
        const std::string safe = text::safeText(input, format);
        require(text::safeText(safe, format) == safe);
        require(safe.size() >= input.size());
    }
    const std::string xml = text::xmlEscaped(input);
    require(xml.find_first_of("<>\"'") == std::string::npos);

    double value = 0;
    if (text::parseDecimal(input, value)) {
        require(std::isfinite(value));
        std::string plain;  // without the white space, which the C library takes only in front
        for (char c : input)
            if (!text::isWhiteSpace(c)) plain += c;
        errno = 0;
        char* end = nullptr;
        const double read = std::strtod(plain.c_str(), &end);
        require(end == plain.c_str() + plain.size());
        require(errno == ERANGE || read == value);
    }
    return 0;
}
