// A waveform as an HDF5 file: the dataset `volts` (an envelope: `upper` and
// `lower`) of doubles, with the time axis and the header as its attributes
// (XZERO, XINCR, PT_OFF, XUNIT, YUNIT and the file's own fields; numbers as
// doubles, texts as UTF-8 strings), as scope data are laid out for h5py.
#pragma once

#include <string>

#include "host/files/series.h"

namespace wavefile {

// Written aside and renamed over `path`; "" or what went wrong, naming the file.
std::string writeHdf5(const std::string& path, const Series& series);
// "" or what is wrong with the file.
std::string readHdf5(const std::string& path, Series& series);

}  // namespace wavefile
