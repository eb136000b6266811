// The working exports as the front ends call them, each with its dialogs answered
// from the arguments, so that every front end (the kvx command, the Python module)
// drives the driver the same way.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/flows/options.h"
#include "host/flows/session.h"
#include "records/records.h"

// What the options asked that a dialog could not do ("the scope has no waveform in
// CH3"), "" when nothing was refused or the person at the terminal chose.
struct Refusal {
    std::string text;
};

// DOTHEACQUIRE of acquire.source into a new waveform named acquire.name (default the
// source), or into `replace` when it is not 0.
struct Acquired {
    DWORD result = 0;      // what DOTHEACQUIRE returned
    HGLOBAL waveform = 0;  // the waveform that holds the curve, 0 when none
    HGLOBAL record = 0;    // the acquisition result record, the caller frees it
    std::string source;    // the source the dialog ended with ("CH1"), "" when it was cancelled
    Refusal refusal;
};
// The waveform comes back with the host's side of its records (describeForTheHost).
// A name cut to the record's length is said in a note, and so are the points of a
// reference memory beyond those the session sent into it.
Acquired acquireWaveform(Session& session, const AcquireOptions& acquire, HGLOBAL replace);
// Says so when the waveform's name is `asked` cut to the record's length.
void noteNameCut(const std::string& asked, HGLOBAL waveform);

// DOTHESEND of the waveform into send.reference; the markers are the waveform's own
// (send.markers only says that the range between them goes).
struct Sent {
    bool sent = false;
    Refusal refusal;
};
Sent sendWaveform(Session& session, const SendOptions& send, HGLOBAL waveform);

// A waveform's points: an envelope's pairs count once.
long pointsOf(HGLOBAL waveform);

// "A:B" into the waveform's markers; false after saying why not.
bool setMarkers(HGLOBAL waveform, const std::string& markers);

// DISPLAYDETAIL: the four rows of the detail dialog as it shows them.
struct DetailRow {
    std::string name;  // XINCR, YSCALE, YOFF, YZERO
    std::string text;  // the value as the dialog shows it
    std::string unit;  // S/Pt, V/Div, Levels, V
};
// Empty when the dialog was not shown.
std::vector<DetailRow> detailOf(Session& session, HGLOBAL waveform);

// CHECKCLOCKRATE (clock.check) or DOTHECLOCKRATE with the interval of the options;
// whether the driver accepted an interval. The waveform's info record holds it.
bool fitClock(Session& session, HGLOBAL waveform, const ClockOptions& clock);

// The sample interval of a waveform's info record.
double sampleIntervalOf(HGLOBAL waveform);

// What a build says of itself through its answering exports and its module.
struct DriverInfo {
    std::string module, description, file;
    std::string version;  // GETDRIVERVERSION's text, blanks kept
    int validBuses = 0, transferCap = 0, externalClock = 0;
    std::array<BYTE, instrumentLimits::size> limits{};  // GETINSTRUMENTLIMITS's block
};
// False after saying which export is missing.
bool readDriverInfo(HINSTANCE driver, DriverInfo& info);
// A build's answers and its limits under the names kvx info gives them ("driver
// version", "max record length"; in JSON with "_" for the blanks), in their order.
using InfoValue = std::variant<std::string, long long, double>;
using NamedValues = std::vector<std::pair<std::string, InfoValue>>;
NamedValues namedAnswers(const DriverInfo& info);
NamedValues namedLimits(const DriverInfo& info);
// "max record length" as a key of JSON or of a Python dict: "max_record_length".
std::string keyOf(std::string name);

// One message to the session's instrument through the GPIB library, as an interactive
// GPIB terminal sends it (kvx query and write, Scope.query and write): the message
// written with END; for a query the reply read until END (16 MiB at the most); for a
// write the instrument's event status, a message that raised an error failing and
// naming it; then the instrument back at its front panel. False after saying why not.
bool exchangeMessage(const Session& session, int board, const std::string& text, bool query, std::string& reply);
// A reply without the line end that closes it.
std::string withoutLineEnd(std::string text);
