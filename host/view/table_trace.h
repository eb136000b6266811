// A waveform from a table of volts against seconds (the host's CSV reader's series)
// as the host keeps every waveform: levels and their scaling in a waveform record of
// the host's list, so that the driver can save it as ISF or send it like any other.
#pragma once

#include <string>

#include "host/files/series.h"
#include "host/waveform_view.h"
#include "win16/types.h"

namespace view {

struct TableWaveform {
    HGLOBAL waveform = 0;  // 0 when the table makes none
    WaveformView view;
};

// The values scaled onto 250 levels between the table's extremes, level 0 their
// middle; `error` says why the table makes no waveform.
TableWaveform waveformOfTable(const wavefile::Series& table, const std::string& name, std::string& error);

}  // namespace view
