// A JSON summary as kvx prints it: one object a line, every text in it made safe by
// the JSON rule of text/safe_text.h first, so that a name that is not UTF-8 (a file
// name is any bytes) reads as the terminal shows it and never breaks the line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

std::string jsonLine(const nlohmann::ordered_json& value);
