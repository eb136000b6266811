// --sim KEY=VALUE: the simulated scope's settings and fault switches, set from the
// command line so that every path of the driver can be tried by hand.
#pragma once

#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/families.h"
#include "safefile/safe_file.h"
#include "sim/scope_settings.h"

// "" after setting it, or what is wrong with the key or its value ("colour=red:
// unknown key"; the command says it of --sim).
std::string applySimOption(const sim::Family& family, sim::ScopeSettings& settings, sim::Faults& faults,
                           const std::string& keyValue);
// Every setting tried on a scope of the model just switched on: "" when all apply,
// else what is wrong with the first that does not (as applySimOption says it).
std::string checkSimOptions(const std::string& model, const std::vector<std::string>& keyValues);
// The keys and their values, one line each, for kvx --help.
std::string simOptionKeys();

// --sim-state FOLDER for one run: the folder made private, locked for the run
// (another run that holds it is waited for up to `lockWait` seconds, with a line
// saying so) and its state loaded into the settings; "" or what went wrong.
std::string takeScopeState(const sim::Family& family, sim::ScopeSettings& settings, const std::string& folder,
                           double lockWait, safe_file::FolderLock& lock);
