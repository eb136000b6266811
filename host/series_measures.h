// The measurements of a waveform's volts as a file or the scope gives them.
#pragma once

#include <vector>

#include "host/files/series.h"
#include "host/measure/measures.h"

std::vector<measure::Measure> measureSeries(const wavefile::Series& series);
