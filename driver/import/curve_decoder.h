// Finishes an import: spreads envelope pairs into the host's two-trace layout in
// place and writes the scaling into the acquisition result record.
#pragma once

#include "win16/types.h"

void decodeCurve(HGLOBAL result, HGLOBAL waveform, LONG yoff, double yzero, double ymult, double xincr);
