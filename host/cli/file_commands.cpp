// kvx show, detail and clock: an ISF file read through DOTHEREADASISF into a new
// host waveform, then shown, described as the driver would send it, or given a
// sample interval the scope can run at.
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/cli/command_output.h"
#include "host/cli/command_session.h"
#include "host/cli/json_line.h"
#include "host/cli/options.h"
#include "host/cli/report.h"
#include "host/flows/session.h"
#include "host/cli/summary.h"
#include "host/flows/waveform_output.h"
#include "host/driver.h"
#include "host/numbers.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/windows.h"

namespace {

// Opens the session and reads the file; false after saying why.
bool openWithFile(const GlobalOptions& options, Session& session, const std::string& file, ReadWaveform& read) {
    if (isStandardStream(file) && standardInputFile().empty()) return false;
    if (!openSession(options, session)) return false;
    read = readIsf(session, file);
    return read.waveform != 0;
}

int finish(Session& session, ReadWaveform& read, int status) {
    GlobalFree(read.result);
    return closeSession(session, status);
}

}  // namespace

int runShow(const GlobalOptions& options, const FileOptions& show, Report& report) {
    if (!outputsReplaceable({show.csvFile, show.plotFile})) return exitFailure;
    CommandSession session;
    ReadWaveform read;
    if (!openWithFile(options, session, show.file, read)) return finish(session, read, exitFailure);
    WaveformView view = viewOf(read.waveform, read.result);
    WaveformSummary summary = summarize(view);
    // The driver names a waveform read from a file after the file.
    summary.name = isStandardStream(show.file) ? "standard input" : waveformName(read.waveform);
    summary.file = isStandardStream(show.file) ? "" : show.file;
    bool written = true;
    if (!show.csvFile.empty()) written = writeText(show.csvFile, csvText(view), report) && written;
    if (!show.plotFile.empty())
        written =
            writeText(show.plotFile, svgPlot(view, {summary.name, options.model, show.file}), report) && written;
    report.add(options.json ? jsonLine(summaryJson(summary)) : summaryText(summary));
    return finish(session, read, written ? exitSuccess : exitFailure);
}

int runDetail(const GlobalOptions& options, const FileOptions& detail, Report& report) {
    CommandSession session;
    ReadWaveform read;
    if (!openWithFile(options, session, detail.file, read)) return finish(session, read, exitFailure);
    std::vector<DetailRow> rows = detailOf(session, read.waveform);
    // As JSON: XINCR in seconds, YSCALE in volts per division, YOFF in levels, YZERO in volts.
    nlohmann::ordered_json json;
    for (const DetailRow& row : rows) {
        double value = 0;
        std::string key = row.name;
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!options.json) report.add(row.name + ": " + row.text + " " + row.unit + "\n");
        else if (parseNumber(row.text.c_str(), value)) json[key] = value;
        else json[key] = row.text;
    }
    if (options.json && !rows.empty()) report.add(jsonLine(json));
    return finish(session, read, rows.empty() ? exitFailure : exitSuccess);
}

int runClock(const GlobalOptions& options, const ClockOptions& clock, Report& report) {
    if (!outputsReplaceable({clock.outputFile})) return exitFailure;
    CommandSession session;
    ReadWaveform read;
    if (!openWithFile(options, session, clock.file, read)) return finish(session, read, exitFailure);
    bool accepted = fitClock(session, read.waveform, clock);
    double interval = sampleIntervalOf(read.waveform);
    if (options.json)
        report.add(jsonLine({{"sample_interval", interval}, {"time_per_division", interval * 50}}));
    else
        report.add("sample interval: " + formatNumber(interval, 2.0) + "\ntime per division: " +
               formatNumber(interval * 50, 2.0) + "\n");
    bool written = true;
    if (accepted && !clock.outputFile.empty()) written = saveIsf(session, read.waveform, clock.outputFile, report);
    if (!accepted) say("the driver did not accept a sample interval");
    return finish(session, read, !accepted ? failureStatus(session.user) : written ? exitSuccess : exitFailure);
}

int runSend(const GlobalOptions& options, const SendOptions& send, Report& report) {
    CommandSession session;
    ReadWaveform read;
    if (!openWithFile(options, session, send.file, read)) return finish(session, read, exitFailure);
    if (!send.markers.empty() && !setMarkers(read.waveform, send.markers)) {
        std::fputs(usageLine, stderr);
        return finish(session, read, exitUsage);
    }
    Sent outcome = sendWaveform(session, send, read.waveform);
    if (outcome.sent)
        report.add("sent " + (isStandardStream(send.file) ? std::string("standard input") : send.file) + " to " +
               send.reference + "\n");
    else if (!outcome.refusal.text.empty()) say(outcome.refusal.text);
    else if (session.user.cancelledByUser()) say("the send was cancelled at the terminal");
    else if (!session.user.troubleReported()) say("the send did not complete");
    return finish(session, read, outcome.sent ? exitSuccess : failureStatus(session.user));
}
