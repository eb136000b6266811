// What a command says of a waveform: the human summary and the same values as a
// JSON object, plain numbers in seconds, volts and points.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/waveform_view.h"

struct WaveformSummary {
    std::string name;    // the host waveform's name
    std::string source;  // the scope's source, "" for a waveform read from a file
    std::string file;    // the ISF file written or read, "-" for a standard stream, "" for none
    size_t points = 0;
    bool envelope = false;
    double sampleInterval = 0;
    double voltsPerLevel = 0;
    double zeroLevelValue = 0;
    long lowestLevel = 0, highestLevel = 0;  // of every point, both traces of an envelope
    // A waveform the host read from a file at its own resolution has volts, not the
    // driver's levels; readBy says why the host read it.
    bool fromLevels = true;
    double lowestVolts = 0, highestVolts = 0;
    std::string valueUnit = "V";
    std::string readBy;  // "kvx: 2-byte points, not a file of the kvx910 driver"; "" for the driver
    double minimum() const;  // volts
    double maximum() const;
    double duration() const { return double(points) * sampleInterval; }
};

WaveformSummary summarize(const WaveformView& view);
// The same of volts against seconds.
WaveformSummary summarize(const wavefile::Series& series);
// The same of a waveform record with the scaling of its acquisition result,
// its samples read where the host keeps them.
WaveformSummary summarize(HGLOBAL waveform, HGLOBAL acquisitionResult);
// A line per value, "name: CH1" ..., the names as a terminal shows them (text::shown).
std::string summaryText(const WaveformSummary& summary);
// One line for a capture of a repeated run: "CH1 #2: 1000 points, -1.5 V to 1.48 V ..."
std::string summaryLine(const WaveformSummary& summary, const std::string& capture);
// The values as JSON, the names as they are (jsonLine makes them safe).
nlohmann::ordered_json summaryJson(const WaveformSummary& summary);
