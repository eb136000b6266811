// The Python class kvx.Waveform: numpy levels with the scaling of the host's
// records, and the module's functions on waveforms and files.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "host/python/module_state.h"
#include "host/python/waveform_data.h"

namespace py = pybind11;

// A Python waveform: numpy levels and the scaling of the host's records.
struct Waveform {
    py::array_t<int8_t> upper;  // the levels, or the upper trace of an envelope
    py::array_t<int8_t> lower;  // the lower trace of an envelope, else empty
    bool envelope = false;
    double sampleInterval = 0, fullScale = 0, zeroLevelValue = 0;
    std::string name, model;
    LONG firstMarker = 0, secondMarker = 0;
    // The time of the first point: 0, where a slice of another waveform began, or a
    // file's first time when kvx's own readers read it. Python's alone: the driver's
    // records start at 0.
    double startTime = 0;
    // A file kvx's own readers read: its volts at the file's resolution, which the
    // volts, measurements and files written give, while the levels stay the 1-byte
    // ones the scope keeps (what save_isf and send take). Empty otherwise.
    py::array_t<double> fileUpper, fileLower;

    py::ssize_t points() const { return upper.size(); }
    bool hasFileVolts() const { return fileUpper.size() > 0; }
    double voltsPerLevel() const { return fullScale / 254; }
};

WaveformData dataOf(const Waveform& waveform);
Waveform waveformOf(WaveformData&& data);
// The waveform takes on the data (an acquisition that replaced it).
void fill(Waveform& waveform, WaveformData&& data);
// ValueError unless first <= second < the point count.
void setWaveformMarkers(Waveform& waveform, std::pair<LONG, LONG> markers);
// The class, read_isf and check_clock.
void bindWaveform(py::module_& module, const std::shared_ptr<ModuleState>& state);
