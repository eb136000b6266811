// What the commands do with a host waveform: give it the host's side of its
// records, print its summary, write it as an ISF file, a table or a plot.
#pragma once

#include <string>
#include <vector>

#include "host/flows/session.h"
#include "host/isf_save.h"
#include "host/waveform_view.h"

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
// Written aside and renamed over the file, or onto standard output for "-" once the
// command has succeeded (host/cli/report.h); false after saying why not.
bool writeText(const std::string& file, const std::string& text);
// DOTHESAVEASISF of the waveform, aside and renamed over the file, or onto standard output for "-".
bool saveIsf(Session& session, HGLOBAL waveform, const std::string& file);

// A waveform read from an ISF file (standard input for "-") through DOTHEREADASISF, with its result record;
// both 0 after saying why the file could not be read.
struct ReadWaveform {
    HGLOBAL waveform = 0;
    HGLOBAL result = 0;
};
ReadWaveform readIsf(Session& session, const std::string& file);
