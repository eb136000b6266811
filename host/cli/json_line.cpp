#include "host/cli/json_line.h"

#include "text/safe_json.h"

std::string jsonLine(const nlohmann::ordered_json& value) { return text::safeJson(value).dump() + "\n"; }
