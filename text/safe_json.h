// A JSON value with every text in it, keys too, made safe by the JSON rule of
// safe_text.h: its dump never fails on a name that is not UTF-8 (a file name may be
// any bytes) and shows it as the terminal does. For every writer of JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "text/safe_text.h"

namespace text {

// For nlohmann::json and nlohmann::ordered_json alike.
template <class Json>
Json safeJson(const Json& value) {
    const auto safe = [](const std::string& text) { return safeText(text, Format::json); };
    if (value.is_string()) return safe(value.template get_ref<const std::string&>());
    if (value.is_array()) {
        Json copy = Json::array();
        for (const auto& element : value) copy.push_back(safeJson(element));
        return copy;
    }
    if (value.is_object()) {
        Json copy = Json::object();
        for (const auto& [key, element] : value.items()) copy[safe(key)] = safeJson(element);
        return copy;
    }
    return value;
}

}  // namespace text
