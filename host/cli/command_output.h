// Where a kvx command writes its files: aside and renamed over them, or onto
// standard output for "-" once the command has succeeded (the report).
#pragma once

#include <string>

#include "host/cli/report.h"
#include "host/flows/session.h"

// False after saying why not.
bool writeText(const std::string& file, const std::string& text, Report& report);
// DOTHESAVEASISF of the waveform, aside and renamed over the file, or onto standard output for "-".
bool saveIsf(Session& session, HGLOBAL waveform, const std::string& file, Report& report);
