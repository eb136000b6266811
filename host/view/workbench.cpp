/*
 * Runs the driver session for the page on one worker thread. Public calls queue tasks for it:
 * openFile, openUpload and isfBytes wait for the outcome, while send returns once its task is
 * queued. With no task waiting and a capture on, the same thread acquires the chosen sources round
 * by round. Samples are copied into a Trace that server threads may read, while the driver's
 * handles stay in held_, which the worker alone touches. mutex_ guards the queue, the capture's
 * flags and the traces, and is released before a task or an acquisition runs. start must come
 * first, since waiting calls need the worker.
 */
#include "host/view/workbench.h"

#include <chrono>
#include <filesystem>
#include <future>

#include "host/driver.h"
#include "host/files/csv_file.h"
#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/flows/waveform_output.h"
#include "host/isf_save.h"
#include "host/view/table_trace.h"
#include "host/view/json_text.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "safefile/safe_file.h"
#include "win16/windows.h"

namespace view {

namespace {

// Reads the sources that the Acquire dialog offers, and which of them hold data
// (the others are disabled), then cancels it.
class SourceReader : public Person {
public:
    // A source is recognised by its form alone: a radio button whose text is not empty and has no
    // space. "CH1" is taken, while a choice worded in two words is passed over.
    void runDialog(win16::DialogSession& dialog) override {
        for (const auto& item : dialog.dialogTemplate().items) {
            const std::string shown = shownText(item.text);
            const DWORD kind = item.style & BS_TYPEMASK;
            const bool radio = item.className == "BUTTON" && (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON);
            if (radio && !shown.empty() && shown.find(' ') == std::string::npos)
                sources.push_back({shown, dialog.enabled(INT16(item.id))});
        }
        // Leaving by Escape keeps the probe from acquiring anything; readSources frees the result
        // if there is one all the same.
        dialog.pressEscape();
    }
    INT16 messageBox(const win16::MessageBoxRequest& request) override { return win16::cancelAnswer(request.style); }
    bool cancelled() const override { return true; }

    std::vector<Source> sources;
};

// During a run this allows at most 50 states a second from captureRound, apart from the one that
// tells the end.
constexpr auto statePace = std::chrono::milliseconds(20);

// The subtraction is done in 32 bits, so it stays right when the tick count wraps: from 4294967000
// to 704 is 1000 ms, which gives 1.0.
double secondsSince(DWORD start) { return double(DWORD(GetTickCount() - start)) / 1000; }

}  // namespace

Workbench::Workbench(const GlobalOptions& options, EventHub& events, WebUser& person)
    : options_(options), events_(events), person_(person), busy_(events) {}

Workbench::~Workbench() { finish(); }

bool Workbench::start(const std::vector<std::string>& files) {
    bool opened = false;
    // The session lives on the bench's thread from the start: the driver's globals and
    // the host's records are touched there only.
    worker_ = std::thread([this] { work(); });
    // The call returns after the session is open and the files are read, so `opened` is settled
    // when it is tested below.
    call([&] {
        session_ = std::make_unique<Session>();
        scopeOpen_ = openSession(options_, *session_);
        if (!scopeOpen_) {
            // What the failed attempt left in the session is closed, and the driver-only attempt
            // begins with a new one.
            closeSession(*session_);
            session_ = std::make_unique<Session>();
            opened = openDriverSession(options_, *session_);
            if (opened) sayNote("the scope cannot be reached: files only, no capture");
        } else {
            opened = true;
            readSources();
        }
        if (!opened) return;
        // A file that cannot be read is reported and the rest are still tried; it does not make
        // start fail.
        for (const std::string& file : files)
            if (std::string error = readInto(file, std::filesystem::path(file).filename().string()); !error.empty())
                say(error);
    });
    if (opened) publishState();
    return opened;
}

void Workbench::finish() {
    // Makes a second call harmless, such as the destructor's after an explicit finish, and covers
    // a bench that was never started.
    if (!worker_.joinable()) return;
    // This has to precede the call below: the worker may be waiting in a dialog for the person,
    // and would not reach the closing task until that dialog ends.
    person_.leave();
    {
        std::lock_guard lock(mutex_);
        capturing_ = false;
    }
    // The records are freed on the worker while the session is still open, and the session is
    // closed after them.
    call([this] {
        for (auto& [id, held] : held_) drop(held);
        held_.clear();
        closeSession(*session_);
    });
    {
        // Set under the lock so that the worker cannot test its wait condition and fall asleep
        // between this change and the notification.
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

// Tasks go before capture rounds, so a request from the page waits for at most the acquisition
// under way and the tasks ahead of it.
void Workbench::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return quitting_ || !tasks_.empty() || capturing_; });
        if (!tasks_.empty()) {
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            // Tasks and rounds take mutex_ themselves, and it is not recursive, so holding it here
            // would deadlock them. It also lets other threads queue work and read the state
            // meanwhile.
            lock.unlock();
            task();
            lock.lock();
        } else if (capturing_) {
            lock.unlock();
            captureRound();
            lock.lock();
        } else {
            // Reached when quitting_ is set, the queue is empty and no capture is on, so tasks
            // queued before the end are still run.
            return;
        }
    }
}

void Workbench::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
}

// Must not be called on the worker itself: it would wait for a task that only it can run. Because
// the caller is held until the task has ended, the task may refer to the caller's locals.
void Workbench::call(const std::function<void()>& task) {
    std::promise<void> done;
    post([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

// Goes through a real acquisition with a SourceReader in the person's place, so the list comes
// from the dialog the driver itself builds. It runs on the worker, and takes mutex_ only to store
// the list, which leaves the state readable during the probe.
void Workbench::readSources() {
    SourceReader reader;
    session_->user.setPerson(&reader);
    busy_.enter();
    Acquired probe = acquireWaveform(*session_, AcquireOptions{}, 0);
    busy_.leave();
    session_->user.setPerson(nullptr);
    if (probe.record) {  // a dialog that would not cancel
        if (probe.waveform) freeWaveform(probe.waveform);
        GlobalFree(probe.record);
    }
    std::lock_guard lock(mutex_);
    sources_ = reader.sources;
}

void Workbench::captureRound() {
    std::vector<std::string> sources;
    {
        std::lock_guard lock(mutex_);
        // Copied because a stop followed by a new run may replace the list while this round is
        // still acquiring.
        sources = captureSources_;
    }
    for (const std::string& source : sources) {
        // One failed source ends the whole run, a continuous one too; acquireInto has already
        // reported why where there was something to say.
        if (!acquireInto(source)) {
            std::lock_guard lock(mutex_);
            capturing_ = false;
            break;
        }
        // Stop, and the page's tasks, come in between the sources.
        std::lock_guard lock(mutex_);
        if (!capturing_ || !tasks_.empty()) break;
    }
    bool ended;
    {
        std::lock_guard lock(mutex_);
        // A single run is not over while a task waits, since the task may have cut the round
        // short. The worker runs the task and then begins the round again from its first source.
        if (single_ && tasks_.empty()) capturing_ = false;
        ended = !capturing_;
    }
    // A capture faster than any page draws is told at a page's pace, and its end at once.
    const auto now = std::chrono::steady_clock::now();
    // With the last state sent 5 ms ago nothing is sent, with 25 ms it is; the final state skips
    // the pace so that the page does not go on showing a running capture.
    if (ended || now - lastPublished_ >= statePace) {
        lastPublished_ = now;
        publishState();
    }
}

bool Workbench::acquireInto(const std::string& source) {
    // The source's trace again: its waveform replaced, its id kept, its version on.
    int id = 0;
    uint64_t version = 0;
    {
        std::lock_guard lock(mutex_);
        // fromScope is tested as well as the name, so a file shown under the name of a channel is
        // never overwritten by a capture.
        for (const auto& [known, trace] : traces_)
            if (trace->fromScope && trace->source == source) {
                id = known;
                version = trace->version + 1;
            }
    }
    // No lock is needed, as held_ belongs to this thread. An id of 0 means a source without a
    // trace yet, and then there is nothing to replace.
    const HGLOBAL replace = id ? held_[id].waveform : 0;
    // Cleared first so that troubleReported below speaks of this acquisition, and a message
    // already given is not followed by the general one.
    session_->user.clearTrouble();
    AcquireOptions acquire;
    acquire.source = source;
    busy_.enter();
    Acquired acquired = acquireWaveform(*session_, acquire, replace);
    busy_.leave();
    if (!acquired.record || !acquired.waveform) {
        if (!acquired.refusal.text.empty()) say(acquired.refusal.text);
        else if (!session_->user.troubleReported()) say("the acquisition of " + source + " did not complete");
        if (acquired.record) GlobalFree(acquired.record);
        return false;
    }
    auto trace = std::make_shared<Trace>();
    trace->id = id;
    trace->version = version;
    trace->name = waveformName(acquired.waveform);
    trace->source = source;
    trace->fromScope = true;
    trace->view = viewOf(acquired.waveform, acquired.record);
    {
        std::lock_guard lock(mutex_);
        // Counts acquisitions rather than rounds: with two sources the first round gives captures
        // 1 and 2.
        trace->capture = ++captures_;
        trace->seconds = seconds_ = secondsSince(runStart_);
    }
    keep(trace, {acquired.waveform, acquired.record});
    return true;
}

// Takes over both handles of `held`. A trace with id 0 gets the next free id; a known id has its
// old handles released first, except a waveform that the new ones share, which would otherwise be
// freed while in use.
int Workbench::keep(std::shared_ptr<Trace> trace, Held held) {
    std::lock_guard lock(mutex_);
    if (trace->id == 0) trace->id = nextId_++;
    if (auto old = held_.find(trace->id); old != held_.end()) {
        // A replaced waveform is the same one, with a new result record.
        if (old->second.waveform == held.waveform) old->second.waveform = 0;
        drop(old->second);
    }
    held_[trace->id] = held;
    // The map gets a new object instead of changing the old one, so a server thread still holding
    // the earlier trace reads on in unchanged samples.
    traces_[trace->id] = trace;
    return trace->id;
}

// Either handle may be 0: a trace from a table has no result record.
void Workbench::drop(Held held) {
    if (held.waveform) freeWaveform(held.waveform);
    if (held.record) GlobalFree(held.record);
}

std::string Workbench::run(const std::vector<std::string>& sources, bool single) {
    if (sources.empty()) return "choose a source to capture";
    {
        std::lock_guard lock(mutex_);
        if (!scopeOpen_) return "the scope cannot be reached: no capture";
        // The checks and the start happen under one lock, so two requests at once cannot both
        // start a capture.
        if (capturing_) return "the capture is running";
        captureSources_ = sources;
        capturing_ = true;
        single_ = single;
        captures_ = 0;
        seconds_ = 0;
        runStart_ = GetTickCount();
    }
    changed_.notify_all();
    publishState();
    return "";
}

// Does not wait for the worker. An acquisition under way is completed and kept, and the round ends
// at its next look at capturing_.
void Workbench::stop() {
    {
        std::lock_guard lock(mutex_);
        capturing_ = false;
    }
    publishState();
}

std::string Workbench::openFile(const std::string& file, const std::string& shownName) {
    std::string error;
    call([&] { error = readInto(file, shownName); });
    publishState();
    return error;
}

std::string Workbench::openUpload(const std::string& bytes, const std::string& shownName) {
    std::string error;
    // On the bench's thread, one upload at a time in the one scratch file.
    call([&] {
        const std::string file = scratchFile("upload");
        if (file.empty()) {
            error = "no scratch folder for the upload";
            return;
        }
        error = safe_file::writeFile(file, bytes);
        if (error.empty()) error = readInto(file, shownName);
        // Passing an error code keeps a failed removal from throwing on the worker; the outcome of
        // the read stands.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    });
    publishState();
    return error;
}

std::string Workbench::readInto(const std::string& file, const std::string& shownName) {
    auto trace = std::make_shared<Trace>();
    trace->source = shownName;
    // Taken from the shown name because an upload's scratch file has no extension of its own.
    std::string extension = std::filesystem::path(shownName).extension().string();
    // The cast matters for names with bytes above 127, since tolower is undefined for negative
    // values other than EOF.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".csv") {
        // The host's reader of tables, bounded as every read of a file is.
        safe_file::ReadResult read = safe_file::readFile(file, largestStreamed);
        if (!read.error.empty()) return read.error;
        wavefile::Series table;
        if (std::string wrong = wavefile::readCsv(read.text, table); !wrong.empty()) return shownName + ": " + wrong;
        std::string error;
        TableWaveform made = waveformOfTable(table, std::filesystem::path(shownName).stem().string(), error);
        if (!made.waveform) return shownName + ": " + error;
        trace->name = waveformName(made.waveform);
        trace->view = std::move(made.view);
        keep(trace, {made.waveform, 0});
        return "";
    }
    session_->user.clearTrouble();
    ReadWaveform read = readIsf(*session_, file);
    if (!read.waveform) {
        // A failed read can still hand back a result record, which nobody else would free.
        if (read.result) GlobalFree(read.result);
        return shownName + " is not an ISF waveform file that the driver can read";
    }
    trace->name = waveformName(read.waveform);
    trace->view = viewOf(read.waveform, read.result);
    keep(trace, {read.waveform, read.result});
    return "";
}

std::string Workbench::isfBytes(int id, std::string& error) {
    std::string bytes;
    call([&] {
        // Looked up within the task, because held_ may not be read from the server's thread.
        auto held = held_.find(id);
        if (held == held_.end()) {
            error = "no such trace";
            return;
        }
        const std::string file = scratchFile("download.isf");
        if (file.empty()) {
            error = "no scratch folder for the download";
            return;
        }
        if (!saveIsfAside(session_->driver, session_->window, held->second.waveform, file, error)) {
            if (error.empty()) error = "the driver did not save the waveform";
            return;
        }
        safe_file::ReadResult read = safe_file::readFile(file, largestStreamed);
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (!read.error.empty()) error = read.error;
        else bytes = std::move(read.text);
    });
    return bytes;
}

std::string Workbench::send(int id) {
    {
        std::lock_guard lock(mutex_);
        if (!scopeOpen_) return "the scope cannot be reached: nothing can be sent";
        if (!traces_.count(id)) return "no such trace";
    }
    // Posted, not called: the dialog lasts until the person answers, and waiting would hold the
    // server's thread as long. The id is captured by value because send has returned by then.
    post([this, id] {
        // Looked up again, as finish may have emptied held_ before this task's turn.
        auto held = held_.find(id);
        if (held == held_.end()) return;
        const std::string name = waveformName(held->second.waveform);
        session_->user.clearTrouble();
        // Forgets an earlier cancellation, so that the outcome told below is this send's own.
        person_.clearCancelled();
        session_->user.setPerson(&person_);
        const Sent sent = sendWaveform(*session_, SendOptions{}, held->second.waveform);
        session_->user.setPerson(nullptr);
        if (sent.sent) sayNote(name + " sent to the scope");
        else if (person_.cancelled()) sayNote("the send of " + name + " was cancelled");
        else if (!session_->user.troubleReported()) say("the send of " + name + " did not complete");
        // A reference that now holds the waveform can be captured.
        if (sent.sent) readSources();
        publishState();
    });
    return "";
}

std::shared_ptr<const Trace> Workbench::trace(int id) {
    std::lock_guard lock(mutex_);
    auto found = traces_.find(id);
    return found == traces_.end() ? nullptr : found->second;
}

nlohmann::json Workbench::state() {
    std::lock_guard lock(mutex_);
    return stateLocked();
}

// The caller holds mutex_. An envelope's points are its pairs, as only the upper samples are
// counted.
nlohmann::json Workbench::stateLocked() {
    nlohmann::json sources = nlohmann::json::array();
    for (const Source& source : sources_) sources.push_back({{"name", source.name}, {"enabled", source.holdsData}});
    nlohmann::json traces = nlohmann::json::array();
    for (const auto& [id, trace] : traces_)
        traces.push_back({{"id", id},
                          {"version", trace->version},
                          {"name", trace->name},
                          {"source", trace->source},
                          {"fromScope", trace->fromScope},
                          {"model", options_.model},
                          {"points", trace->view.upper.size()},
                          {"envelope", trace->view.envelope()},
                          {"sampleInterval", trace->view.sampleInterval},
                          {"voltsPerLevel", trace->view.voltsPerLevel},
                          {"capture", trace->capture},
                          {"seconds", trace->seconds}});
    std::string scope = options_.model;
    if (scopeOpen_) {
        // Board 0 and address 1 give "GPIB0::1", and a secondary of 5 makes it "GPIB0::1::5"; a
        // negative secondary is left out.
        scope += " at GPIB" + std::to_string(options_.board) + "::" + std::to_string(options_.address);
        if (options_.secondary >= 0) scope += "::" + std::to_string(options_.secondary);
    } else {
        scope += ", files only";
    }
    return {{"scope", scope},         {"canCapture", scopeOpen_}, {"sources", sources},
            {"running", capturing_},  {"captures", captures_},    {"seconds", seconds_},
            {"traces", traces}};
}

// state() locks mutex_, so callers must have released it.
void Workbench::publishState() { events_.publish("state", jsonText(state())); }

}  // namespace view
