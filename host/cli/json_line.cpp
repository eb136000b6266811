#include "host/cli/json_line.h"

#include "text/safe_text.h"

namespace {

std::string safe(const std::string& text) { return text::safeText(text, text::Format::json); }

nlohmann::ordered_json safeCopy(const nlohmann::ordered_json& value) {
    if (value.is_string()) return safe(value.get_ref<const std::string&>());
    if (value.is_array()) {
        nlohmann::ordered_json copy = nlohmann::ordered_json::array();
        for (const auto& element : value) copy.push_back(safeCopy(element));
        return copy;
    }
    if (value.is_object()) {
        nlohmann::ordered_json copy = nlohmann::ordered_json::object();
        for (const auto& [key, element] : value.items()) copy[safe(key)] = safeCopy(element);
        return copy;
    }
    return value;
}

}  // namespace

std::string jsonLine(const nlohmann::ordered_json& value) { return safeCopy(value).dump() + "\n"; }
