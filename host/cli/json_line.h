// A JSON summary as kvx prints it: one object a line, every text in it made safe
// (text/safe_json.h) first, every number in its shortest decimal form (1e-07).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

std::string jsonLine(const nlohmann::ordered_json& value);
