// kvx acquire: waveforms from the scope through DOTHEACQUIRE, every source and
// capture in one session, each into a new host waveform or into one read from an
// ISF file, saved as an ISF file through DOTHESAVEASISF, with a summary and, on
// request, a table and a plot.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/cli/command_output.h"
#include "host/cli/command_session.h"
#include "host/cli/json_line.h"
#include "host/cli/options.h"
#include "host/cli/report.h"
#include "host/flows/session.h"
#include "host/cli/series_outputs.h"
#include "host/cli/summary.h"
#include "host/series_measures.h"
#include "host/flows/waveform_output.h"
#include "host/driver.h"
#include "host/waveform_view.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "text/safe_text.h"
#include "win16/windows.h"

namespace {

const std::string placeholder = sourcePlaceholder;

// One capture of a run: the file names of its outputs.
struct Capture {
    int number = 1;  // 1 .. count
    std::string source;
    std::string waveformName;
};

std::string lowerCase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A file name of the pattern for the capture: {source} is the source, in lower case
// as in the default names, and the captures of a repeated run are numbered ({n},
// else before the extension). The default is the waveform's name, in lower case when
// that is the source's ("ch1.isf"). "" after saying why a name makes no file name.

std::string fileFor(const std::string& given, const AcquireOptions& acquire, const Capture& capture) {
    std::string name = given;
    if (name.empty()) {
        name = capture.waveformName;
        if (strcasecmp(name.c_str(), capture.source.c_str()) == 0) name = lowerCase(name);
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            say("the waveform's name \"" + text::shown(capture.waveformName) + "\" makes no file name; give one with -o");
            return "";
        }
        name += ".isf";
    }
    if (name.find(placeholder) != std::string::npos) {
        // A source is a plain word; nothing of it may lead out of the folder the pattern names.
        bool plain = !capture.source.empty();
        for (char c : capture.source) plain = plain && std::isalnum(static_cast<unsigned char>(c));
        if (!plain) {
            say("the source \"" + text::shown(capture.source) + "\" makes no file name");
            return "";
        }
        for (size_t at; (at = name.find(placeholder)) != std::string::npos;)
            name.replace(at, placeholder.size(), lowerCase(capture.source));
    }
    if (acquire.count <= 1 || isStandardStream(name)) return name;
    std::string number = std::to_string(capture.number);
    number.insert(0, std::to_string(acquire.count).size() - number.size(), '0');
    if (size_t at = name.find("{n}"); at != std::string::npos) return name.replace(at, 3, number);
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return name + "-" + number;
    return name.insert(dot, "-" + number);
}

// The acquired waveform and its result saved, summarised, tabled and drawn.
bool writeOutputs(Session& session, const GlobalOptions& options, const AcquireOptions& acquire,
                  const Capture& capture, HGLOBAL waveform, HGLOBAL handle, Report& report) {
    // The summary reads the samples in place; only a table or a plot needs a view of them.
    WaveformSummary summary = summarize(waveform, handle);
    summary.name = capture.waveformName;
    summary.source = capture.source;
    const std::string isf = fileFor(acquire.isfFile, acquire, capture);
    const auto named = [&](const std::string& pattern) { return pattern.empty() ? "" : fileFor(pattern, acquire, capture); };
    const SeriesFiles files{named(acquire.csvFile), named(acquire.matFile), named(acquire.hdf5File), named(acquire.plotFile)};
    if (isf.empty() || (!acquire.csvFile.empty() && files.csv.empty()) || (!acquire.plotFile.empty() && files.plot.empty()) ||
        (!acquire.matFile.empty() && files.mat.empty()) || (!acquire.hdf5File.empty() && files.hdf5.empty()))
        return false;
    if (!outputsReplaceable({isf, files.csv, files.plot, files.mat, files.hdf5})) return false;
    summary.file = isf;
    const bool needsVolts = !files.csv.empty() || !files.plot.empty() || !files.mat.empty() || !files.hdf5.empty() ||
                            acquire.measure;
    const WaveformView view = needsVolts ? viewOf(waveform, handle) : WaveformView{};
    const wavefile::Series series = needsVolts ? seriesOf(view) : wavefile::Series{};
    bool written = saveIsf(session, waveform, isf, report);
    written = writeSeriesFiles(series, files, {summary.name, options.model, summary.source},
                               view.voltsPerLevel * 25, report) && written;
    if (!written) return false;
    const std::vector<measure::Measure> measures = acquire.measure ? measureSeries(series) : std::vector<measure::Measure>{};
    if (options.json) {
        nlohmann::ordered_json json = summaryJson(summary);
        if (acquire.measure) json["measures"] = measuresJson(measures);
        report.add(jsonLine(json));
    } else if (acquire.count > 1) {
        report.add(summaryLine(summary, "#" + std::to_string(capture.number)) + measuresText(measures));
    } else {
        report.add(summaryText(summary) + measuresText(measures));
    }
    return true;
}

int acquireOne(Session& session, const GlobalOptions& options, const AcquireOptions& acquire, int number,
               HGLOBAL replace, Report& report) {
    Acquired acquired = acquireWaveform(session, acquire, replace);
    if (!acquired.record) {
        if (!acquired.refusal.text.empty()) say(acquired.refusal.text);
        else if (session.user.cancelledByUser()) say("the acquisition was cancelled at the terminal");
        else if (!session.user.troubleReported()) say("the acquisition did not complete");
        return failureStatus(session.user);
    }
    const Capture capture{number, acquired.source, acquired.waveform ? waveformName(acquired.waveform) : ""};
    bool written = acquired.waveform && writeOutputs(session, options, acquire, capture, acquired.waveform,
                                                     acquired.record, report);
    GlobalFree(acquired.record);
    // The next capture of the source creates its waveform under the same name.
    if (acquired.waveform && acquired.waveform != replace) freeWaveform(acquired.waveform);
    return written ? exitSuccess : exitFailure;
}

// The time since the first capture of a run began, on the clock that the run's
// waits use: with --sim-time virtual the virtual one, which a wait moves on as the
// driver's own waits do there, else real time. Long waits go in steps of an hour.
class CaptureClock {
public:
    double elapsed() {
        if (!win16::virtualClockInUse()) return std::chrono::duration<double>(Clock::now() - start_).count();
        const DWORD now = GetTickCount();
        virtualSeconds_ += double(now - lastTicks_) / 1000;
        lastTicks_ = now;
        return virtualSeconds_;
    }
    void waitUntil(double seconds) {
        for (double left; (left = seconds - elapsed()) > 0;) {
            const double step = std::min(left, 3600.0);
            if (win16::virtualClockInUse()) win16::advanceClock(DWORD(std::ceil(step * 1000)));
            else std::this_thread::sleep_for(std::chrono::duration<double>(step));
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
    DWORD lastTicks_ = GetTickCount();
    double virtualSeconds_ = 0;
};

}  // namespace

int runAcquire(const GlobalOptions& options, const AcquireOptions& acquire, Report& report) {
    // A name with {source} or {n} is checked as each capture names it, before that capture writes anything.
    std::vector<std::string> named;
    for (const std::string& file : {acquire.isfFile, acquire.csvFile, acquire.plotFile, acquire.matFile, acquire.hdf5File})
        if (file.find('{') == std::string::npos) named.push_back(file);
    if (!outputsReplaceable(named)) return exitFailure;
    if (isStandardStream(acquire.replaceFile) && standardInputFile().empty()) return exitFailure;
    CommandSession session;
    if (!openSession(options, session)) {
        closeSession(session);
        return exitFailure;
    }
    ReadWaveform replaced;
    if (!acquire.replaceFile.empty()) {
        replaced = readIsf(session, acquire.replaceFile);
        if (!replaced.waveform) {
            GlobalFree(replaced.result);
            closeSession(session);
            return exitFailure;
        }
    }
    // No source: the one chosen in the dialog.
    const std::vector<std::string> sources = acquire.sources.empty() ? std::vector<std::string>{""} : acquire.sources;
    CaptureClock clock;
    int status = exitSuccess;
    for (int number = 1; number <= acquire.count && status == exitSuccess; ++number) {
        clock.waitUntil(acquire.every * (number - 1));
        for (size_t i = 0; i < sources.size() && status == exitSuccess; ++i) {
            AcquireOptions one = acquire;
            one.source = sources[i];
            status = acquireOne(session, options, one, number, replaced.waveform, report);
        }
        // Each capture of a repeated run says its part as it is done.
        if (status == exitSuccess && acquire.count > 1) report.flush();
    }
    GlobalFree(replaced.result);
    return closeSession(session, status);
}
