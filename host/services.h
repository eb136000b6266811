// The host services table that the driver calls back through: help, number text,
// number parsing and waveform creation (entries 0, 1, 2 and 5; entry 3 is there
// and must never be called).
#pragma once

#include <string>
#include <vector>

#include "win16/types.h"

HGLOBAL createServicesTable();
void freeServicesTable(HGLOBAL table);

// The help keys asked for, in order.
const std::vector<std::string>& helpRequests();
void clearHelpRequests();
// Calls that reached entry 3 (there must be none).
int forbiddenEntryCalls();
// Waveforms that createWaveformService made, in order.
const std::vector<HGLOBAL>& createdWaveforms();
void clearCreatedWaveforms();
