// kvx show, detail and clock: an ISF file read through DOTHEREADASISF into a new
// host waveform, then shown, described as the driver would send it, or given a
// sample interval the scope can run at.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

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
#include "text/safe_text.h"
#include "host/flows/waveform_output.h"
#include "host/driver.h"
#include "host/numbers.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/windows.h"

namespace {

// Opens the session and reads the file; false after saying why.
bool openWithFile(const GlobalOptions& options, Session& session, const std::string& file, ReadWaveform& read) {
    // Standard input is taken up before the session opens, so a failure there opens none; an empty
    // name from standardInputFile means it failed.
    if (isStandardStream(file) && standardInputFile().empty()) return false;
    if (!openSession(options, session)) return false;
    // read is assigned even when no waveform came of it, so the caller still passes it to finish,
    // which frees its result.
    read = readIsf(session, file);
    return read.waveform != 0;
}

// The common way out once a session object exists, also after openWithFile failed. The result is
// freed before the session closes, and closeSession may then turn a success into exitFailure when
// the session's state was lost.
int finish(Session& session, ReadWaveform& read, int status) {
    GlobalFree(read.result);
    return closeSession(session, status);
}

}  // namespace

namespace {

// Why the host read a file, as the summary says it.
std::string readByText(const ReadWaveform& read, const std::string& file, const std::string& model) {
    // Empty when the driver read the file, and the callers then leave the words out. For a .csv
    // file the text is "kvx: " and readBy alone; for an ISF file or standard input it goes on with
    // ", not a file of the kvx910 driver", or whichever model was asked for.
    if (read.byDriver()) return "";
    return "kvx: " + read.readBy +
           (isStandardStream(file) || waveformFileKind(file) == "isf" ? ", not a file of the " + model + " driver" : "");
}

// The volts per division of the scope's scale a driver's waveform was read at; 0 for a
// file the host read at its own resolution.
double voltsPerDivisionOf(const ReadWaveform& read) {
    // A division is 25 levels: at 0.04 V per level the scale is 0.04 * 25 = 1 V per division.
    return read.byDriver() ? scalingOf(read.result).voltsPerLevel * 25 : 0;
}

}  // namespace

int runShow(const GlobalOptions& options, const FileOptions& show, Report& report) {
    // Asked before the session opens, so a run whose outputs cannot be replaced ends before
    // reading anything.
    if (!outputsReplaceable({show.csvFile, show.plotFile, show.matFile, show.hdf5File})) return exitFailure;
    CommandSession session;
    ReadWaveform read;
    if (!openWithFile(options, session, show.file, read)) return finish(session, read, exitFailure);
    // A waveform the driver read is summarized from the waveform and its result together, one the
    // host read from its series, which keeps the file's own resolution.
    WaveformSummary summary = read.byDriver() ? summarize(viewOf(read.waveform, read.result)) : summarize(read.series);
    // The driver names a waveform read from a file after the file.
    summary.name = isStandardStream(show.file) ? "standard input" : waveformName(read.waveform);
    summary.file = show.file;
    summary.readBy = readByText(read, show.file, options.model);
    // A failed write only changes the exit status at the end: the summary and the measurements are
    // still reported.
    const bool written =
        writeSeriesFiles(read.series, {show.csvFile, show.matFile, show.hdf5File, show.plotFile},
                         {summary.name, options.model, show.file}, voltsPerDivisionOf(read), report);
    // Stays empty without --measure; the JSON then has no measures key at all.
    const std::vector<measure::Measure> measures = show.measure ? measureSeries(read.series) : std::vector<measure::Measure>{};
    if (options.json) {
        nlohmann::ordered_json json = summaryJson(summary);
        if (show.measure) json["measures"] = measuresJson(measures);
        report.add(jsonLine(json));
    } else {
        report.add(summaryText(summary) + measuresText(measures));
    }
    return finish(session, read, written ? exitSuccess : exitFailure);
}

int runConvert(const GlobalOptions& options, const ConvertOptions& convert, Report& report) {
    if (!outputsReplaceable({convert.output})) return exitFailure;
    CommandSession session;
    ReadWaveform read;
    if (!openWithFile(options, session, convert.input, read)) return finish(session, read, exitFailure);
    const std::string kind = waveformFileKind(convert.output);
    bool written;
    if (kind == "isf") {
        // The driver writes the levels the scope keeps.
        if (!read.byDriver()) sayNote(read.keptLevels + " in " + text::shown(convert.output));
        written = saveIsf(session, read.waveform, convert.output, report);
    } else {
        // The conditional picks which member of files receives the name; the others stay empty.
        // Whatever is neither csv nor mat lands in hdf5, which serves both .h5 and .hdf5, as run
        // has already refused other endings.
        SeriesFiles files;
        (kind == "csv" ? files.csv : kind == "mat" ? files.mat : files.hdf5) = convert.output;
        written = writeSeriesFiles(read.series, files, {}, 0, report);
    }
    const std::string input = isStandardStream(convert.input) ? "standard input" : text::shown(convert.input);
    const std::string readBy = readByText(read, convert.input, options.model);
    if (written && options.json) {
        nlohmann::ordered_json json = {{"file", convert.input}, {"output", convert.output}};
        if (!readBy.empty()) json["read_by"] = readBy;
        report.add(jsonLine(json));
    } else if (written && !isStandardStream(convert.output))
        report.add("converted " + input + (readBy.empty() ? "" : " (read by " + readBy + ")") + " to " +
                   text::shown(convert.output) + "\n");
    return finish(session, read, written ? exitSuccess : exitFailure);
}

namespace {

// CH1, REF2, MATH3: a source of the scope rather than a file's name.
bool isSourceName(const std::string& target) {
    // A source is a prefix and exactly one digit from 1 to 9, in any letter case. ref2 becomes
    // REF2, of length 3 + 1, and is a source; CH10 is one character too long and CH0 is below the
    // range, so both are taken as file names.
    std::string upper = target;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const char* prefix : {"CH", "REF", "MATH"}) {
        const std::size_t length = std::strlen(prefix);
        if (upper.size() == length + 1 && upper.compare(0, length, prefix) == 0 && upper[length] >= '1' &&
            upper[length] <= '9')
            return true;
    }
    return false;
}

// An empty where marks a source of the scope, known by name alone; otherwise where is the file. It
// decides the JSON key, source or file, and the heading of the text.
void reportMeasures(const GlobalOptions& options, const std::string& name, const std::string& where,
                    const std::string& readBy, const std::vector<measure::Measure>& measures, Report& report) {
    if (options.json) {
        nlohmann::ordered_json json = {{"name", name}};
        json[where.empty() ? "source" : "file"] = where.empty() ? name : where;
        if (!readBy.empty()) json["read_by"] = readBy;
        json["measures"] = measuresJson(measures);
        report.add(jsonLine(json));
        return;
    }
    report.add(text::shown(where.empty() ? name : where) + ":\n" +
               (readBy.empty() ? "" : "read by " + text::shown(readBy) + "\n") + measuresText(measures));
}

}  // namespace

int runMeasure(const GlobalOptions& options, const MeasureOptions& measure, Report& report) {
    // A failure of standard input stops the whole command before a session is opened, whereas a
    // target that fails in the loop below is only skipped.
    for (const std::string& target : measure.targets)
        if (isStandardStream(target) && standardInputFile().empty()) return exitFailure;
    CommandSession session;
    if (!openSession(options, session)) return closeSession(session, exitFailure);
    // Holds the latest failure: a target that fails sets it and the loop goes on, and no later
    // success puts it back.
    int status = exitSuccess;
    for (const std::string& target : measure.targets) {
        // A source of the scope, unless a file of that name is there.
        if (isSourceName(target) && !whyUnreadable(target).empty()) {
            AcquireOptions acquire;
            acquire.source = target;
            Acquired acquired = acquireWaveform(session, acquire, 0);
            // Measuring needs both parts. The general message is said only when there is neither a
            // refusal text nor trouble that a box has already shown.
            if (!acquired.record || !acquired.waveform) {
                if (!acquired.refusal.text.empty()) say(acquired.refusal.text);
                else if (!session.user.troubleReported()) say("the acquisition of " + target + " did not complete");
                GlobalFree(acquired.record);
                status = failureStatus(session.user);
                continue;
            }
            reportMeasures(options, acquired.source, "", "",
                           measureSeries(seriesOf(viewOf(acquired.waveform, acquired.record))), report);
            // The series has been measured by now. Freeing the record and the waveform for each
            // target keeps a long list from piling up in memory.
            GlobalFree(acquired.record);
            freeWaveform(acquired.waveform);
            continue;
        }
        ReadWaveform read = readIsf(session, target);
        if (!read.waveform) {
            GlobalFree(read.result);
            status = exitFailure;
            continue;
        }
        reportMeasures(options, isStandardStream(target) ? "standard input" : waveformName(read.waveform),
                       isStandardStream(target) ? "standard input" : target, readByText(read, target, options.model),
                       measureSeries(read.series), report);
        GlobalFree(read.result);
        freeWaveform(read.waveform);
    }
    return closeSession(session, status);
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
        // Under --json the names become lower-case keys, XINCR to xincr, and a text that parses as
        // a number is stored as one, while any other stays a string.
        std::string key = row.name;
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!options.json) report.add(row.name + ": " + row.text + " " + row.unit + "\n");
        else if (parseNumber(row.text.c_str(), value)) json[key] = value;
        else json[key] = row.text;
    }
    if (options.json && !rows.empty()) report.add(jsonLine(json));
    // No rows counts as a failure, although the file itself was read.
    return finish(session, read, rows.empty() ? exitFailure : exitSuccess);
}

int runClock(const GlobalOptions& options, const ClockOptions& clock, Report& report) {
    if (!outputsReplaceable({clock.outputFile, clock.csvFile, clock.matFile, clock.hdf5File})) return exitFailure;
    CommandSession session;
    ReadWaveform read;
    if (!openWithFile(options, session, clock.file, read)) return finish(session, read, exitFailure);
    // fitClock works on the waveform itself, so the interval is read back after it. That interval
    // is reported whether or not it was accepted; files are written only when it was.
    bool accepted = fitClock(session, read.waveform, clock);
    // A division is 50 points: 2e-6 s per point gives 2e-6 * 50 = 1e-4 s per division.
    double interval = sampleIntervalOf(read.waveform);
    if (options.json)
        report.add(jsonLine({{"sample_interval", interval}, {"time_per_division", interval * 50}}));
    else
        report.add("sample interval: " + formatNumber(interval, 2.0) + "\ntime per division: " +
               formatNumber(interval * 50, 2.0) + "\n");
    bool written = true;
    if (accepted && !clock.outputFile.empty()) written = saveIsf(session, read.waveform, clock.outputFile, report);
    if (accepted) {
        // The file's volts at the interval the scope runs at.
        wavefile::Series series = read.series;
        // The times in the copied series belong to the old interval and are made again below, or
        // the time column would contradict the axis.
        series.axis.xincr = interval;
        series.times = wavefile::timesOf(series.axis, series.points());
        // writeSeriesFiles stands left of && so that it runs even when the ISF file failed; either
        // failure leaves written false.
        written = writeSeriesFiles(series, {clock.csvFile, clock.matFile, clock.hdf5File, ""}, {}, 0, report) && written;
    }
    if (!accepted) say("the driver did not accept a sample interval");
    // Without an accepted interval the status comes from the user, exitCancelled when the person
    // cancelled; after an accepted one the writes decide.
    return finish(session, read, !accepted ? failureStatus(session.user) : written ? exitSuccess : exitFailure);
}

int runSend(const GlobalOptions& options, const SendOptions& send, Report& report) {
    CommandSession session;
    ReadWaveform read;
    if (!openWithFile(options, session, send.file, read)) return finish(session, read, exitFailure);
    // The markers are set before the send, so a bad A:B ends the command with nothing sent.
    if (!send.markers.empty() && !setMarkers(read.waveform, send.markers)) {
        // Under --json the exit status says it is a usage error.
        if (!options.json) std::fputs(usageLine, stderr);
        return finish(session, read, exitUsage);
    }
    // A file the host read goes as the 1-byte levels the scope keeps.
    if (!read.byDriver()) sayNote(read.keptLevels);
    // A failure is said once, by the first reason that applies: the refusal, the cancel at the
    // terminal, or a general line when no trouble was reported. After reported trouble nothing is
    // added.
    Sent outcome = sendWaveform(session, send, read.waveform);
    if (outcome.sent && options.json)
        report.add(jsonLine({{"file", send.file}, {"reference", send.reference}}));
    else if (outcome.sent)
        report.add("sent " + (isStandardStream(send.file) ? std::string("standard input") : send.file) + " to " +
               send.reference + "\n");
    else if (!outcome.refusal.text.empty()) say(outcome.refusal.text);
    else if (session.user.cancelledByUser()) say("the send was cancelled at the terminal");
    else if (!session.user.troubleReported()) say("the send did not complete");
    return finish(session, read, outcome.sent ? exitSuccess : failureStatus(session.user));
}
