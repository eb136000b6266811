/*
 * Carries out the Python module's work with the driver and reports the outcome as a CallFailure or
 * a text. A ScopeSession keeps one Session between calls, while the file and waveform functions
 * open a Session through withDriver and close it before they return. Work on either kind of
 * session begins with startCall, which empties the shared CallMessages, and a failure is gathered
 * by failureOf from what has been said since. Messages must therefore be read before the next call
 * begins. DriverGate is a lock for the callers: nothing here enters it.
 */
#include "host/python/calls.h"

#include <cstdlib>

#include "host/flows/messages.h"
#include "host/flows/scope_model.h"
#include "host/flows/session.h"
#include "host/flows/waveform_output.h"
#include "host/driver.h"
#include "host/isf_save.h"
#include "host/waveforms.h"
#include "records/exports.h"
#include "records/records.h"
#include "win16/clock.h"
#include "win16/modules.h"
#include "win16/windows.h"

namespace {

// A call starts with no trouble on record and the session's user answering its boxes.
void startCall(CallMessages& said, Session& session, const GlobalOptions& options) {
    // The messages, troubleSaid and scopeNotFound reset here are what failureOf reads, so a
    // leftover would be reported as this call's failure.
    said.begin();
    session.troubleSaid.clear();  // said again in this call
    session.user.clearTrouble();
    session.user.setRetries(options.retries);
    session.scopeNotFound = false;
    resumeSession(session);
}

// Takes the session's flags and boxes as they stand, so it has to run before the session is reset
// or started on another call.
CallFailure failureOf(const CallMessages& said, const Session& session, const std::string& what,
                      const Refusal& refusal = {}, bool cancelled = false) {
    CallFailure failure;
    failure.failed = true;
    failure.scopeNotFound = session.scopeNotFound;
    failure.cancelled = cancelled;
    failure.refusal = refusal.text;
    failure.what = what;
    failure.troubles = said.troubles();
    failure.searchWouldHelp = said.hinted();
    failure.busTrouble = !session.troubleSaid.empty();
    const auto& boxes = session.user.boxesShown();
    if (!boxes.empty()) {
        const std::string prefix = "Error E";
        const auto& box = boxes.back();
        // The caption "Error E1100" gives boxId 1100. Any other caption leaves boxId at 0, but the
        // text of the box is kept.
        if (box.caption.compare(0, prefix.size(), prefix) == 0)
            failure.boxId = std::atoi(box.caption.c_str() + prefix.size());
        failure.boxText = box.text;
    }
    return failure;
}

// The work with the driver of the model loaded for it alone; the host's waveforms
// go with the session.
template <class Work>
CallFailure withDriver(CallMessages& said, const std::string& model, Work work) {
    Session session;
    GlobalOptions options;
    options.model = model;
    CallFailure failure;
    said.begin();
    // A session that failed to open is closed as well, below both branches, after its failure has
    // been gathered.
    if (!openDriverSession(options, session)) {
        failure = failureOf(said, session, "cannot load the driver " + driverFileName(model));
    } else {
        // This empties the messages again, so what was said while the driver loaded does not show
        // up among the work's troubles.
        startCall(said, session, options);
        failure = work(session);
    }
    closeSession(session);
    return failure;
}

constexpr const char* outOfMemory = "out of host memory";

}  // namespace

// The separator goes in once there is text before it: "a" and "b" give "a; b", and an empty first
// text adds nothing.
std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& each : texts) text += (text.empty() ? "" : "; ") + each;
    return text;
}

void CallMessages::begin() { said_.clear(); }

std::vector<std::string> CallMessages::troubles() const {
    std::vector<std::string> troubles;
    for (const Message& message : said_)
        if (message.kind == Said::trouble) troubles.push_back(message.scriptText());
    return troubles;
}

std::vector<Message> CallMessages::notes() const {
    std::vector<Message> notes;
    for (const Message& message : said_)
        if (message.kind == Said::note || message.kind == Said::warning) notes.push_back(message);
    return notes;
}

bool CallMessages::hinted() const {
    for (const Message& message : said_)
        if (message.kind == Said::hint) return true;
    return false;
}

// Refuses the owning thread too, unlike enter(). Counting the waiters keeps new calls out between
// a leave() and the moment the woken thread takes the gate.
bool DriverGate::tryEnter() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_ > 0 || waiting_ > 0) return false;
    owner_ = std::this_thread::get_id();
    depth_ = 1;
    return true;
}

void DriverGate::enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (depth_ > 0 && owner_ == std::this_thread::get_id()) {
        ++depth_;
        return;
    }
    // The wait releases mutex_ while it sleeps, so leave() can get in. waiting_ drops only once
    // the mutex is held again, and the gate is taken under that same lock.
    ++waiting_;
    freed_.wait(lock, [this] { return depth_ == 0; });
    --waiting_;
    owner_ = std::this_thread::get_id();
    depth_ = 1;
}

// Needs one call for each entry. The gate opens when the owner's last entry ends: after two nested
// enter() calls the first leave() brings depth_ from 2 to 1 and wakes nobody.
void DriverGate::leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--depth_ > 0) return;
    owner_ = {};
    freed_.notify_one();
}

// May change `options`, which resolveModel takes to fill in the model. As "" means success, a
// failure without troubles needs the stock text.
std::string ScopeSession::resolve(GlobalOptions& options) {
    said_.begin();
    if (resolveModel(options, true)) return "";
    const std::string why = joined(said_.troubles());
    return why.empty() ? "the bus could not be set up to ask the scope its model" : why;
}

std::string ScopeSession::open(const GlobalOptions& options) {
    said_.begin();
    // Copied into the member first, because the session refers to its options for as long as it
    // lives, longer than the caller's argument may.
    options_ = options;
    session_ = std::make_unique<Session>();
    // The session's dialog answers keep a reference to the options.
    if (!openSession(options_, *session_)) {
        // Leaves the object as it was before the call, with no session and open_ false, so that
        // open() can be tried again with other options.
        closeSession(*session_);
        session_.reset();
        if (options.virtualTime && !options.busInUse) win16::useRealClock();
        const std::string why = joined(said_.troubles());
        return why.empty() ? "the scope's session could not be opened" : why;
    }
    open_ = true;
    return "";
}

// Does nothing on a scope that is not open, so a second close is harmless. The scope ends up
// closed even when a text is returned.
std::string ScopeSession::close(bool lastOnTheClock) {
    if (!open_) return "";
    said_.begin();
    closeSession(*session_);
    if (lastOnTheClock && win16::virtualClockInUse()) win16::useRealClock();
    // Read after closeSession, which can still say that state was lost, and before the reset
    // destroys the session.
    const bool lost = session_->stateLost;
    session_.reset();
    open_ = false;
    return lost ? joined(said_.troubles()) : "";
}

// Needs an open session, as do the other calls below. With `replace` its waveform is rebuilt in
// host memory as the target; without it the target is 0. `acquired` is written only on success.
CallFailure ScopeSession::acquire(const AcquireOptions& acquire, WaveformData* replace, WaveformData& acquired) {
    startCall(said_, *session_, options_);
    HGLOBAL target = replace ? hostWaveform(*replace) : 0;
    if (replace && !target) return failureOf(said_, *session_, outOfMemory);
    Acquired outcome = acquireWaveform(*session_, acquire, target);
    CallFailure failure;
    if (outcome.record && outcome.waveform) {
        acquired = waveformData(outcome.waveform, outcome.record);
        acquired.model = options_.model;
    } else {
        failure = failureOf(said_, *session_, "the acquisition did not complete", outcome.refusal,
                            outcome.result == acquireCancelled);
    }
    // Freed last, since both the waveform's data and the failure are taken from the outcome above.
    GlobalFree(outcome.record);
    freeAllWaveforms();
    return failure;
}

// The host's copy of the waveform lasts for this one call: it is made before the send and released
// whether or not the send completed.
CallFailure ScopeSession::send(const SendOptions& send, const WaveformData& waveform) {
    startCall(said_, *session_, options_);
    HGLOBAL sent = hostWaveform(waveform);
    if (!sent) return failureOf(said_, *session_, outOfMemory);
    Sent outcome = sendWaveform(*session_, send, sent);
    freeAllWaveforms();
    return outcome.sent ? CallFailure{} : failureOf(said_, *session_, "the send did not complete", outcome.refusal);
}

CallFailure ScopeSession::info(DriverInfo& info) {
    startCall(said_, *session_, options_);
    return readDriverInfo(session_->driver, info) ? CallFailure{}
                                                  : failureOf(said_, *session_, "the driver lacks an answering export");
}

// Serves both query and write; `query` decides which failure text is given.
CallFailure ScopeSession::message(const std::string& text, bool query, std::string& reply) {
    startCall(said_, *session_, options_);
    if (exchangeMessage(*session_, options_.board, text, query, reply)) return CallFailure{};
    return failureOf(said_, *session_, query ? "the query did not complete" : "the write did not complete");
}

CallFailure readIsfFile(CallMessages& said, const std::string& model, const std::string& path, WaveformData& read) {
    return withDriver(said, model, [&](Session& session) {
        ReadWaveform file = readIsf(session, path);
        CallFailure failure;
        if (file.waveform) {
            read = waveformData(file.waveform, file.result);
            read.model = model;
            // The driver's own reading has nothing finer than its levels. For the other readers
            // the file's volts and first time are kept beside the levels; the series is moved
            // from, so it must not be read afterwards.
            if (!file.byDriver()) {
                sayNote("read by kvx: " + file.readBy + "; " + file.keptLevels);
                read.fileUpper = std::move(file.series.volts);
                read.fileLower = std::move(file.series.lower);
                read.startTime = file.series.axis.at(0);
            }
        } else {
            failure = failureOf(said, session, "cannot read " + path + " as an ISF waveform");
        }
        GlobalFree(file.result);
        return failure;
    });
}

// The waveform's own model picks the driver that saves it. When the save gives no reason, the path
// is named instead.
CallFailure saveIsfFile(CallMessages& said, const WaveformData& waveform, const std::string& path) {
    return withDriver(said, waveform.model, [&](Session& session) {
        HGLOBAL saved = hostWaveform(waveform);
        if (!saved) return failureOf(said, session, outOfMemory);
        std::string error;
        if (saveIsfAside(session.driver, session.window, saved, path, error)) return CallFailure{};
        return failureOf(said, session, error.empty() ? "cannot save " + path : error);
    });
}

// No rows counts as a failure, so a caller that gets success has at least one row.
CallFailure detailOfWaveform(CallMessages& said, const WaveformData& waveform, std::vector<DetailRow>& rows) {
    return withDriver(said, waveform.model, [&](Session& session) {
        HGLOBAL described = hostWaveform(waveform);
        if (!described) return failureOf(said, session, outOfMemory);
        rows = detailOf(session, described);
        return rows.empty() ? failureOf(said, session, "the driver showed no detail dialog") : CallFailure{};
    });
}

// Changes the caller's waveform: the sample interval is read back whether or not the driver
// accepted the clock.
CallFailure fitClockOfWaveform(CallMessages& said, WaveformData& waveform, const ClockOptions& clock, bool& accepted) {
    return withDriver(said, waveform.model, [&](Session& session) {
        HGLOBAL fitted = hostWaveform(waveform);
        if (!fitted) return failureOf(said, session, outOfMemory);
        accepted = fitClock(session, fitted, clock);
        waveform.sampleInterval = sampleIntervalOf(fitted);
        // `failed` stays false on a refusal, so callers must look at `accepted`; the troubles go
        // along to explain it.
        CallFailure refused;
        if (!accepted) refused.troubles = said.troubles();
        return refused;
    });
}

// Appended at the end, so the directories already in the path keep their places before it.
void addDriverDirectory(const std::string& directory) {
    std::vector<std::string> path = win16::librarySearchPath();
    path.push_back(directory);
    win16::setLibrarySearchPath(path);
}
