// Which build talks to the scope: --model auto (model="auto") asks the scope at the
// address its identification, as the drivers do ("ID?"), and takes the build whose
// family answers.
#pragma once

#include <string>

#include "host/flows/options.h"

constexpr const char* autoModel = "auto";
// The build of the built-in simulated scope, and of a session with no bus to ask.
constexpr const char* defaultModel = "kvx910";

// The build whose identification prefix the reply holds ("ORN/KVX 920" for kvx920),
// "" for none.
std::string modelOfIdentification(const std::string& reply);
// The family as the reply names it ("KVX 920"), "" when it names none.
std::string familyOfIdentification(const std::string& reply);

// The reply to "ID?" at the address, the board set up as the driver sets it up; ""
// once it came, else why not.
std::string identificationAt(int board, int primary, int secondary, std::string& reply);
// options.model given, or found: "auto" asks the scope when `onTheBus` and a bus
// (--bus or the configuration) can be asked (with options.search, at every address
// of the board), else, or when no KVX scope answers, is the default build. False
// after saying why the bus could not be set up.
bool resolveModel(GlobalOptions& options, bool onTheBus);
