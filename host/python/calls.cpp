#include "host/python/calls.h"

#include <cstdlib>

#include "host/flows/messages.h"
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

std::vector<Message> said;  // by the command's library since the call began

// Nothing said yet; a board's trouble is said again in this call.
void beginCall() {
    said.clear();
    forgetBoardTrouble();
}

// What went wrong as the library said it, for a script.
std::vector<std::string> troublesSaid() {
    std::vector<std::string> troubles;
    for (const Message& message : said)
        if (message.kind == Said::trouble) troubles.push_back(message.scriptText());
    return troubles;
}

// A call starts with no trouble on record and the user answering its boxes.
void startCall(Session& session, const GlobalOptions& options) {
    beginCall();
    session.user.clearTrouble();
    session.user.setRetries(options.retries);
    session.scopeNotFound = false;
    win16::setUi(&session.user);
}

CallFailure failureOf(const Session& session, const std::string& what, const Refusal& refusal = {},
                      bool cancelled = false) {
    CallFailure failure;
    failure.failed = true;
    failure.scopeNotFound = session.scopeNotFound;
    failure.cancelled = cancelled;
    failure.refusal = refusal.text;
    failure.what = what;
    failure.troubles = troublesSaid();
    for (const Message& message : said) failure.searchWouldHelp |= message.kind == Said::hint;
    const auto& boxes = session.user.boxesShown();
    if (!boxes.empty()) {
        const std::string prefix = "Error E";
        const auto& box = boxes.back();
        if (box.caption.compare(0, prefix.size(), prefix) == 0)
            failure.boxId = std::atoi(box.caption.c_str() + prefix.size());
        failure.boxText = box.text;
    }
    return failure;
}

// The work with the driver of the model loaded for it alone; the host's waveforms
// go with the session.
template <class Work>
CallFailure withDriver(const std::string& model, Work work) {
    Session session;
    GlobalOptions options;
    options.model = model;
    CallFailure failure;
    beginCall();
    if (!openDriverSession(options, session)) {
        failure = failureOf(session, "cannot load the driver " + driverFileName(model));
    } else {
        startCall(session, options);
        failure = work(session);
    }
    closeSession(session);
    return failure;
}

constexpr const char* outOfMemory = "out of host memory";

}  // namespace

std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& each : texts) text += (text.empty() ? "" : "; ") + each;
    return text;
}

std::vector<Message> notesSaid() {
    std::vector<Message> notes;
    for (const Message& message : said)
        if (message.kind == Said::note || message.kind == Said::warning) notes.push_back(message);
    return notes;
}

void collectMessages() {
    setMessageSink([](const Message& message) { said.push_back(message); });
}

std::string ScopeSession::open(const GlobalOptions& options) {
    beginCall();
    options_ = options;
    session_ = std::make_unique<Session>();
    // The session's dialog answers keep a reference to the options.
    if (!openSession(options_, *session_)) {
        closeSession(*session_);
        session_.reset();
        if (options.virtualTime) win16::useRealClock();
        const std::string why = joined(troublesSaid());
        return why.empty() ? "the scope's session could not be opened" : why;
    }
    open_ = true;
    return "";
}

std::string ScopeSession::close() {
    if (!open_) return "";
    beginCall();
    closeSession(*session_);
    if (options_.virtualTime) win16::useRealClock();
    const bool lost = session_->stateLost;
    session_.reset();
    open_ = false;
    return lost ? joined(troublesSaid()) : "";
}

CallFailure ScopeSession::acquire(const AcquireOptions& acquire, WaveformData* replace, WaveformData& acquired) {
    startCall(*session_, options_);
    HGLOBAL target = replace ? hostWaveform(*replace) : 0;
    if (replace && !target) return failureOf(*session_, outOfMemory);
    Acquired outcome = acquireWaveform(*session_, acquire, target);
    CallFailure failure;
    if (outcome.record && outcome.waveform) {
        acquired = waveformData(outcome.waveform, outcome.record);
        acquired.model = options_.model;
    } else {
        failure = failureOf(*session_, "the acquisition did not complete", outcome.refusal,
                            outcome.result == acquireCancelled);
    }
    GlobalFree(outcome.record);
    freeAllWaveforms();
    return failure;
}

CallFailure ScopeSession::send(const SendOptions& send, const WaveformData& waveform) {
    startCall(*session_, options_);
    HGLOBAL sent = hostWaveform(waveform);
    if (!sent) return failureOf(*session_, outOfMemory);
    Sent outcome = sendWaveform(*session_, send, sent);
    freeAllWaveforms();
    return outcome.sent ? CallFailure{} : failureOf(*session_, "the send did not complete", outcome.refusal);
}

CallFailure ScopeSession::info(DriverInfo& info) {
    startCall(*session_, options_);
    return readDriverInfo(session_->driver, info) ? CallFailure{}
                                                  : failureOf(*session_, "the driver lacks an answering export");
}

CallFailure readIsfFile(const std::string& model, const std::string& path, WaveformData& read) {
    return withDriver(model, [&](Session& session) {
        ReadWaveform file = readIsf(session, path);
        CallFailure failure;
        if (file.waveform) {
            read = waveformData(file.waveform, file.result);
            read.model = model;
        } else {
            failure = failureOf(session, "cannot read " + path + " as an ISF waveform");
        }
        GlobalFree(file.result);
        return failure;
    });
}

CallFailure saveIsfFile(const WaveformData& waveform, const std::string& path) {
    return withDriver(waveform.model, [&](Session& session) {
        HGLOBAL saved = hostWaveform(waveform);
        if (!saved) return failureOf(session, outOfMemory);
        std::string error;
        if (saveIsfAside(session.driver, session.window, saved, path, error)) return CallFailure{};
        return failureOf(session, error.empty() ? "cannot save " + path : error);
    });
}

CallFailure detailOfWaveform(const WaveformData& waveform, std::vector<DetailRow>& rows) {
    return withDriver(waveform.model, [&](Session& session) {
        HGLOBAL described = hostWaveform(waveform);
        if (!described) return failureOf(session, outOfMemory);
        rows = detailOf(session, described);
        return rows.empty() ? failureOf(session, "the driver showed no detail dialog") : CallFailure{};
    });
}

CallFailure fitClockOfWaveform(WaveformData& waveform, const ClockOptions& clock, bool& accepted) {
    return withDriver(waveform.model, [&](Session& session) {
        HGLOBAL fitted = hostWaveform(waveform);
        if (!fitted) return failureOf(session, outOfMemory);
        accepted = fitClock(session, fitted, clock);
        waveform.sampleInterval = sampleIntervalOf(fitted);
        CallFailure refused;
        if (!accepted) refused.troubles = troublesSaid();
        return refused;
    });
}

void addDriverDirectory(const std::string& directory) {
    std::vector<std::string> path = win16::librarySearchPath();
    path.push_back(directory);
    win16::setLibrarySearchPath(path);
}
