// The view's JSON as it goes to the page: every text in it made safe by the one JSON
// rule first, since a file's name or a driver's message about it may be any bytes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "text/safe_json.h"

inline std::string jsonText(const nlohmann::json& value) { return text::safeJson(value).dump(); }
