// What the flows do with a host waveform and the files around it: give it the host's
// side of its records, read it from an ISF file, check the files about to be written.
#pragma once

#include <string>
#include <vector>

#include "host/files/series.h"
#include "host/flows/session.h"

// levelFactor 1.0, limits 127 and -128, markers on the first and last point; the
// info record from the result's scaling.
void describeForTheHost(HGLOBAL waveform, HGLOBAL acquisitionResult);
// The same from the scaling itself: XINCR, full scale (254 x YMULT), value of level 0.
void describeForTheHost(HGLOBAL waveform, double sampleInterval, double fullScale, double zeroLevelValue);
// "-" stands for standard input or output.
bool isStandardStream(const std::string& file);
// Standard input, read to its end once, kept in a file of this run's own that the
// driver can read; "" after saying why not.
std::string standardInputFile();
// Why a file cannot be read ("no such file", "permission denied"); "" when it can.
std::string whyUnreadable(const std::string& file);
// The files a command is about to write, checked before anything is done: each
// one absent or a regular file (or "-"); false after saying which is not.
bool outputsReplaceable(const std::vector<std::string>& files);
// A file of this run's own, in a scratch folder that goes when the run ends (or a
// signal ends it), for what passes through standard input and output; "" after
// saying why there is none.
std::string scratchFile(const std::string& name);
// Bytes that pass through standard input or output: more than any ISF file holds.
constexpr size_t largestStreamed = size_t(64) << 20;

// A waveform read from a file (standard input for "-"), with its result record; both
// 0 after saying why the file could not be read. An ISF file of the driver's own
// kind is read through DOTHEREADASISF; any other flavour of ISF, and CSV (.csv),
// MATLAB (.mat) and HDF5 (.h5, .hdf5) files, by the host's readers, into a host
// waveform of the 1-byte levels the scope keeps (the scale choice of
// host/scale_choice.h) for the driver's exports.
struct ReadWaveform {
    HGLOBAL waveform = 0;
    HGLOBAL result = 0;
    wavefile::Series series;  // the file's volts against seconds, at its own resolution
    std::string readBy;       // "" when the driver read it, else why the host did: "2-byte points"
    std::string keptLevels;   // how the host waveform's 1-byte levels hold a file the host read
    bool byDriver() const { return readBy.empty(); }
};
ReadWaveform readIsf(Session& session, const std::string& file);

// The file's kind by its name: "csv", "mat", "hdf5", else "isf".
std::string waveformFileKind(const std::string& file);
