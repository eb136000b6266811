// The host's waveform list: records linked through nextWaveform, each with its
// info record; the host owns and frees them.
#pragma once

#include <string>
#include <vector>

#include "win16/types.h"

// A new empty waveform record (no samples) with an info record, at the end of the list.
HGLOBAL newWaveform(const std::string& name);
HGLOBAL firstWaveform();
std::vector<HGLOBAL> waveformList();
std::string waveformName(HGLOBAL waveform);
HGLOBAL infoRecordOf(HGLOBAL waveform);
// Hangs a new sample block on the waveform (freeing the old one), as the driver
// lays one out: the samples, then 5 zero elements; an envelope holds the upper
// trace, then the lower. False when there is no memory for it.
bool setSamples(HGLOBAL waveform, const std::vector<LONG>& samples, bool envelope);
// Unlinks the waveform and frees its sample block, info record and record.
void freeWaveform(HGLOBAL waveform);
void freeAllWaveforms();
