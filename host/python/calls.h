// The calls of the Python module into the driver, in C++ and without Python: each
// runs with the interpreter's lock released and says how it failed, so that the
// module can raise the matching exception afterwards.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    bool busTrouble = false;       // a board could not reach its bus or adapter
};

// What the flows said since the call that runs began, collected, not printed: a
// call's failure says its troubles, the module tells its notes.
class CallMessages {
public:
    // Nothing said yet.
    void begin();
    void add(const Message& message) { said_.push_back(message); }
    // The troubles, phrased for scripts.
    std::vector<std::string> troubles() const;
    // The notes and warnings, in their order.
    std::vector<Message> notes() const;
    // Whether the flows advised a search of the bus.
    bool hinted() const;

private:
    std::vector<Message> said_;
};

// The drivers and the host's records are the process's: one call at a time.
class DriverGate {
public:
    // False when another thread is in a call, or waits to close a scope.
    bool tryEnter();
    // Waits for the call that runs to end (a scope closing from its destructor); a
    // thread that holds the gate enters again.
    void enter();
    void leave();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::thread::id owner_;
    int depth_ = 0;    // entries of the owner
    int waiting_ = 0;  // threads waiting in enter(), which go first
};

// The texts one after the other, "; " between them.
std::string joined(const std::vector<std::string>& texts);

// One scope on the bus, as a kvx command opens it, kept open between calls.
class ScopeSession {
public:
    explicit ScopeSession(CallMessages& said) : said_(said) {}
    // The model "auto" made the build whose family answers at the address; "" or why
    // the bus could not be set up to ask.
    std::string resolve(GlobalOptions& options);
    // "" or why the session could not be opened.
    std::string open(const GlobalOptions& options);
    // "" or what of the simulated scope's state or the instrument record was not kept.
    // The clock goes back to real time when `lastOnTheClock` (no other scope runs on it).
    std::string close(bool lastOnTheClock);
    bool isOpen() const { return open_; }
    const GlobalOptions& options() const { return options_; }

    CallFailure acquire(const AcquireOptions& acquire, WaveformData* replace, WaveformData& acquired);
    CallFailure send(const SendOptions& send, const WaveformData& waveform);
    CallFailure info(DriverInfo& info);
    // One message to the scope as kvx write sends it; for a query its reply, as kvx
    // query reads it.
    CallFailure message(const std::string& text, bool query, std::string& reply);

private:
    CallMessages& said_;
    std::unique_ptr<Session> session_;
    GlobalOptions options_;
    bool open_ = false;
};

// The work on files and on waveforms, each with a driver of the model loaded for it
// alone (no bus).
CallFailure readIsfFile(CallMessages& said, const std::string& model, const std::string& path, WaveformData& read);
CallFailure saveIsfFile(CallMessages& said, const WaveformData& waveform, const std::string& path);
CallFailure detailOfWaveform(CallMessages& said, const WaveformData& waveform, std::vector<DetailRow>& rows);
// The waveform's sample interval becomes the one the driver accepted (or -1 after
// a silent refusal); `accepted` says whether the driver accepted one. A refusal is no
// failure of the call; its troubles say what the driver offered.
CallFailure fitClockOfWaveform(CallMessages& said, WaveformData& waveform, const ClockOptions& clock, bool& accepted);
// The driver file of a model is loaded from the directories of the search path and
// from this one (where the module is).
void addDriverDirectory(const std::string& directory);
