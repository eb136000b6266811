#include "host/cli/json_line.h"

#include <cstdio>
#include <cstdlib>

#include "text/safe_json.h"

namespace {

// A number that arithmetic left a hair off its decimal value (0.1 * 1e-6 is
// 1.0000000000000001e-07) is written as the decimal of 15 digits, which every double
// of 15 digits reads back as; shorter numbers stay as they are.
nlohmann::ordered_json decimal(const nlohmann::ordered_json& value) {
    if (value.is_number_float()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", value.get<double>());
        return std::strtod(text, nullptr);
    }
    if (value.is_array()) {
        nlohmann::ordered_json copy = nlohmann::ordered_json::array();
        for (const auto& element : value) copy.push_back(decimal(element));
        return copy;
    }
    if (value.is_object()) {
        nlohmann::ordered_json copy = nlohmann::ordered_json::object();
        for (const auto& [key, element] : value.items()) copy[key] = decimal(element);
        return copy;
    }
    return value;
}

}  // namespace

std::string jsonLine(const nlohmann::ordered_json& value) { return text::safeJson(decimal(value)).dump() + "\n"; }
