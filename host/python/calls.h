// The calls of the Python module into the driver, in C++ and without Python: each
// runs with the interpreter's lock released and says how it failed, so that the
// module can raise the matching exception afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/python/waveform_data.h"

// Why a call did not complete; `failed` false when it did.
struct CallFailure {
    bool failed = false;
    bool scopeNotFound = false;  // the scope did not answer where the record says
    bool cancelled = false;      // a dialog of the driver was cancelled
    int boxId = 0;               // the last message box of the driver: "Error E<id>"
    std::string boxText;
    std::string refusal;  // what the arguments asked that a dialog could not do
    std::string what;     // what did not complete, or what went wrong around the call
    // What the command's library said went wrong during the call, phrased for scripts
    // (the driver's boxes are boxId and boxText).
    std::vector<std::string> troubles;
    bool searchWouldHelp = false;  // the library advised a search of the bus
};

// The messages of the command's library are collected for the call that runs, not
// printed: a call's failure says its troubles, the module tells its notes.
void collectMessages();
// The notes and warnings the command's library said in the call that ran last, in
// their order.
std::vector<Message> notesSaid();
// The texts one after the other, "; " between them.
std::string joined(const std::vector<std::string>& texts);

// One scope on the bus, as a kvx command opens it, kept open between calls.
class ScopeSession {
public:
    // "" or why the session could not be opened.
    std::string open(const GlobalOptions& options);
    // "" or what of the simulated scope's state or the instrument record was not kept.
    std::string close();
    bool isOpen() const { return open_; }
    const GlobalOptions& options() const { return options_; }

    CallFailure acquire(const AcquireOptions& acquire, WaveformData* replace, WaveformData& acquired);
    CallFailure send(const SendOptions& send, const WaveformData& waveform);
    CallFailure info(DriverInfo& info);

private:
    std::unique_ptr<Session> session_;
    GlobalOptions options_;
    bool open_ = false;
};

// The work on files and on waveforms, each with a driver of the model loaded for it
// alone (no bus).
CallFailure readIsfFile(const std::string& model, const std::string& path, WaveformData& read);
CallFailure saveIsfFile(const WaveformData& waveform, const std::string& path);
CallFailure detailOfWaveform(const WaveformData& waveform, std::vector<DetailRow>& rows);
// The waveform's sample interval becomes the one the driver accepted (or -1 after
// a silent refusal); `accepted` says whether the driver accepted one. A refusal is no
// failure of the call; its troubles say what the driver offered.
CallFailure fitClockOfWaveform(WaveformData& waveform, const ClockOptions& clock, bool& accepted);
// The driver file of a model is loaded from the directories of the search path and
// from this one (where the module is).
void addDriverDirectory(const std::string& directory);
