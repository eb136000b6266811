// What the page works on: one session with the scope (or with the driver alone when
// the scope cannot be reached), the traces acquired or opened, and the capture. The
// driver is called from one thread only, the bench's own; the server's threads
// hand it tasks and read the traces, which are kept as copies of their samples.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/flows/options.h"
#include "host/flows/session.h"
#include "host/view/busy_watch.h"
#include "host/view/event_hub.h"
#include "host/view/web_user.h"
#include "host/waveform_view.h"

namespace view {

struct Trace {
    int id = 0;
    uint64_t version = 0;  // moves on with every acquisition into the trace
    std::string name;      // the waveform's
    std::string source;    // CH1 ..., or the file it came from
    bool fromScope = false;
    WaveformView view;
    int capture = 0;       // the run's capture that brought it, 0 for a file
    double seconds = 0;    // when, since the run started
};

struct Source {
    std::string name;  // CH1, REF2 ...
    bool holdsData = false;
};

class Workbench {
public:
    Workbench(const GlobalOptions& options, EventHub& events, WebUser& person);
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    // Opens the session and reads the files; false after saying why not even the
    // driver could be loaded.
    bool start(const std::vector<std::string>& files);
    // Stops the capture, cancels what waits for the person and closes the session.
    void finish();

    nlohmann::json state();
    // A dialog or box of the driver waits for the person at the page: a request that
    // needs the driver would wait as long, holding one of the server's threads.
    bool waitsForPerson() { return !person_.showing().is_null(); }
    const std::string& model() const { return options_.model; }
    std::shared_ptr<const Trace> trace(int id);

    // "" when the capture started, else why not.
    std::string run(const std::vector<std::string>& sources, bool single);
    void stop();
    // An ISF file read by the driver, or a CSV file by the host's reader, into a new
    // trace; "" or why not.
    std::string openFile(const std::string& file, const std::string& shownName);
    // The same of a file's bytes uploaded by the page, kept in a scratch file while they are read.
    std::string openUpload(const std::string& bytes, const std::string& shownName);
    // The trace's waveform saved by the driver as an ISF file, as bytes; "" after
    // putting why not in `error`.
    std::string isfBytes(int id, std::string& error);
    // The Send dialog for the trace's waveform, answered in the page; "" when it was
    // shown, else why not.
    std::string send(int id);

private:
    struct Held {  // the host's records of a trace
        HGLOBAL waveform = 0;
        HGLOBAL record = 0;
    };

    void work();
    // Runs `task` on the bench's thread and waits for it.
    void call(const std::function<void()>& task);
    void post(std::function<void()> task);
    void captureRound();
    bool acquireInto(const std::string& source);
    void readSources();
    // The ISF or CSV file (by the extension of its shown name) into a new trace; "" or why not.
    std::string readInto(const std::string& file, const std::string& shownName);
    int keep(std::shared_ptr<Trace> trace, Held held);
    void drop(Held held);
    void publishState();
    nlohmann::json stateLocked();

    GlobalOptions options_;
    EventHub& events_;
    WebUser& person_;
    BusyWatch busy_;  // around the acquisitions, which wait for the board
    std::unique_ptr<Session> session_;
    bool scopeOpen_ = false;  // a session on the bus, not only the driver

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool quitting_ = false;
    bool capturing_ = false;
    bool single_ = false;
    std::vector<std::string> captureSources_;
    int captures_ = 0;
    double seconds_ = 0;
    DWORD runStart_ = 0;
    std::vector<Source> sources_;
    std::map<int, std::shared_ptr<const Trace>> traces_;
    std::map<int, Held> held_;  // the bench's thread's alone
    int nextId_ = 1;
    std::chrono::steady_clock::time_point lastPublished_;  // the bench's thread's alone
    std::thread worker_;
};

}  // namespace view
