// kvx show, detail and clock: an ISF file read through DOTHEREADASISF into a new
// host waveform, then shown, described as the driver would send it, or given a
// sample interval the scope can run at.
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/cli/command_session.h"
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

double sampleIntervalOf(HGLOBAL waveform) {
    HGLOBAL info = infoRecordOf(waveform);
    double value = waveformInfo::sampleInterval.get(GlobalLock(info));
    GlobalUnlock(info);
    return value;
}

int runShow(const GlobalOptions& options, const FileOptions& show) {
    if (!outputsReplaceable({show.csvFile, show.plotFile})) return exitFailure;
    Session session;
    ReadWaveform read;
    if (!openWithFile(options, session, show.file, read)) return finish(session, read, exitFailure);
    WaveformView view = viewOf(read.waveform, read.result);
    WaveformSummary summary = summarize(view);
    // The driver names a waveform read from a file after the file.
    summary.name = isStandardStream(show.file) ? "standard input" : waveformName(read.waveform);
    summary.file = isStandardStream(show.file) ? "" : show.file;
    bool written = true;
    if (!show.csvFile.empty()) written = writeText(show.csvFile, csvText(view)) && written;
    if (!show.plotFile.empty())
        written = writeText(show.plotFile, svgPlot(view, {summary.name, options.model, show.file})) && written;
    report(options.json ? summaryJson(summary).dump() + "\n" : summaryText(summary));
    return finish(session, read, written ? exitSuccess : exitFailure);
}

std::vector<DetailRow> detailOf(Session& session, HGLOBAL waveform) {
    std::vector<DetailRow> rows;
    session.user.answer(900, [&session, &rows](win16::DialogSession& dialog) {
        const struct {
            const char* name;
            INT16 id;
            const char* unit;
        } shown[] = {{"XINCR", 901, "S/Pt"}, {"YSCALE", 902, "V/Div"}, {"YOFF", 903, "Levels"}, {"YZERO", 904, "V"}};
        for (const auto& row : shown) rows.push_back({row.name, dialog.text(row.id), row.unit});
        session.user.finish(dialog);
    });
    auto* displayDetail = driverExport(session.driver, exports::displayDetail);
    if (displayDetail) displayDetail(session.window, session.driver, waveform, session.services);
    session.user.forget(900);
    return rows;
}

int runDetail(const GlobalOptions& options, const FileOptions& detail) {
    Session session;
    ReadWaveform read;
    if (!openWithFile(options, session, detail.file, read)) return finish(session, read, exitFailure);
    std::vector<DetailRow> rows = detailOf(session, read.waveform);
    // As JSON: XINCR in seconds, YSCALE in volts per division, YOFF in levels, YZERO in volts.
    nlohmann::ordered_json json;
    for (const DetailRow& row : rows) {
        double value = 0;
        std::string key = row.name;
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!options.json) report(row.name + ": " + row.text + " " + row.unit + "\n");
        else if (parseNumber(row.text.c_str(), value)) json[key] = value;
        else json[key] = row.text;
    }
    if (options.json && !rows.empty()) report(json.dump() + "\n");
    return finish(session, read, rows.empty() ? exitFailure : exitSuccess);
}

bool fitClock(Session& session, HGLOBAL waveform, const ClockOptions& clock) {
    session.user.setAnswerYes(clock.acceptSlower);
    session.user.answer(700, [&session, &clock](win16::DialogSession& dialog) {
        if (!session.user.interactive() && !clock.acceptSlower) {
            const std::string offer = shownText(dialog.caption()) +
                                      ": the scope cannot run at this interval; it offers " +
                                      shownText(dialog.text(650));
            say(offer + ", which --accept-slower would take", offer + ", which accept_slower=True takes");
        }
        if (clock.acceptSlower) dialog.click(650);
        else session.user.refuse(dialog);
    });
    bool accepted = false;
    if (clock.check) {
        auto* check = driverExport(session.driver, exports::checkClockRate);
        accepted = check && check(session.window, session.driver, 0, waveform, clock.silent ? 1 : 0,
                                  session.services) == 1;
    } else {
        session.user.answer(800, [&session, &clock](win16::DialogSession& dialog) {
            INT16 field = clock.perDivision > 0 ? 550 : clock.frequency > 0 ? 552 : 551;
            double value = clock.perDivision > 0 ? clock.perDivision : clock.frequency > 0 ? clock.frequency
                                                                                            : clock.perPoint;
            if (value > 0) {
                dialog.type(field, formatNumber(value, 4.0));
                // Leaving the field has the dialog fill in the other two, as for a person who
                // typed it: at -i they show what the value means.
                dialog.focus(IDCANCEL);
                dialog.focus(field);
            }
            session.user.finish(dialog);
        });
        auto* doTheClockRate = driverExport(session.driver, exports::doTheClockRate);
        accepted = doTheClockRate &&
                   doTheClockRate(session.window, session.driver, 0, waveform, session.services) == 1;
    }
    // The question whether the slowest rate will do was answered No.
    if (!accepted && !clock.acceptSlower && !session.user.interactive())
        for (const auto& box : session.user.boxesShown())
            if ((box.style & MB_TYPEMASK) == MB_YESNO) {
                sayHint("--accept-slower would answer Yes and take the slowest rate");
                break;
            }
    session.user.forget(700);
    session.user.forget(800);
    session.user.setAnswerYes(false);
    return accepted;
}

int runClock(const GlobalOptions& options, const ClockOptions& clock) {
    if (!outputsReplaceable({clock.outputFile})) return exitFailure;
    Session session;
    ReadWaveform read;
    if (!openWithFile(options, session, clock.file, read)) return finish(session, read, exitFailure);
    bool accepted = fitClock(session, read.waveform, clock);
    double interval = sampleIntervalOf(read.waveform);
    if (options.json)
        report(nlohmann::json{{"sample_interval", interval}, {"time_per_division", interval * 50}}.dump() + "\n");
    else
        report("sample interval: " + formatNumber(interval, 2.0) + "\ntime per division: " +
               formatNumber(interval * 50, 2.0) + "\n");
    bool written = true;
    if (accepted && !clock.outputFile.empty()) written = saveIsf(session, read.waveform, clock.outputFile);
    if (!accepted) say("the driver did not accept a sample interval");
    return finish(session, read, !accepted ? failureStatus(session.user) : written ? exitSuccess : exitFailure);
}

namespace {

// The Send dialog answered from the options: the reference, the range, Start At,
// don't-care fill and the record length to allocate, then OK.
void answerSend(Session& session, const SendOptions& send, Refusal& refusal) {
    session.user.answer(600, [&session, &send, &refusal](win16::DialogSession& dialog) {
        INT16 reference = controlWithText(dialog, send.reference);
        if (!reference || !dialog.click(reference)) {
            if (!session.user.interactive())
                refusal.text = "the scope has no reference memory " + send.reference + "; this model has " +
                               sourceNames(dialog);
            session.user.refuse(dialog);
            return;
        }
        dialog.click(send.markers.empty() ? 601 : 602);
        if (!send.startAt.empty()) {
            bool seconds = send.startAt.back() == 's';
            dialog.click(seconds ? 605 : 606);
            dialog.type(604, seconds ? send.startAt.substr(0, send.startAt.size() - 1) : send.startAt);
        }
        if (send.dontCareFill && dialog.visible(603) && !dialog.checked(603)) dialog.click(603);
        if (!send.allocate.empty()) {
            INT16 length = controlWithText(dialog, send.allocate);
            if (!dialog.exists(618) || !length) {
                if (!session.user.interactive())
                    refusal.text = send.reference + " cannot be allocated with " + send.allocate + " points";
                session.user.refuse(dialog);
                return;
            }
            if (!dialog.checked(618)) dialog.click(618);
            dialog.click(length);
        }
        session.user.finish(dialog);
    });
}

}  // namespace

bool setMarkers(HGLOBAL waveform, const std::string& markers) {
    LONG first = 0, second = 0;
    char rest = 0;
    if (std::sscanf(markers.c_str(), "%d:%d%c", &first, &second, &rest) != 2) {
        say("--markers takes A:B, two point indices");
        return false;
    }
    // Markers the waveform does not have would reach the driver as a count it cannot send.
    const void* record = GlobalLock(waveform);
    LONG points = waveformRecord::sampleCount.get(record);
    if (waveformRecord::envelope.get(record)) points /= 2;
    GlobalUnlock(waveform);
    const std::string wrong = first < 0 || second < 0 ? "point indices start at 0"
                              : first > second       ? "the first point comes after the last"
                              : second >= points     ? "the waveform has " + std::to_string(points) + " points, 0 to " +
                                                       std::to_string(points - 1)
                                                     : "";
    if (!wrong.empty()) {
        say("--markers " + markers + ": " + wrong, "markers " + markers + ": " + wrong);
        return false;
    }
    HGLOBAL info = infoRecordOf(waveform);
    void* fields = GlobalLock(info);
    waveformInfo::firstMarker.set(fields, first);
    waveformInfo::secondMarker.set(fields, second);
    GlobalUnlock(info);
    return true;
}

Sent sendWaveform(Session& session, const SendOptions& send, HGLOBAL waveform) {
    Sent outcome;
    answerSend(session, send, outcome.refusal);
    auto* doTheSend = driverExport(session.driver, exports::doTheSend);
    HGLOBAL info = infoRecordOf(waveform);
    outcome.sent = doTheSend &&
                   doTheSend(session.window, session.driver, session.instrument, info, waveform, session.services) == 1;
    session.user.forget(600);
    return outcome;
}

int runSend(const GlobalOptions& options, const SendOptions& send) {
    Session session;
    ReadWaveform read;
    if (!openWithFile(options, session, send.file, read)) return finish(session, read, exitFailure);
    if (!send.markers.empty() && !setMarkers(read.waveform, send.markers)) {
        std::fputs(usageLine, stderr);
        return finish(session, read, exitUsage);
    }
    Sent outcome = sendWaveform(session, send, read.waveform);
    if (outcome.sent)
        report("sent " + (isStandardStream(send.file) ? std::string("standard input") : send.file) + " to " +
               send.reference + "\n");
    else if (!outcome.refusal.text.empty()) say(outcome.refusal.text);
    else if (session.user.cancelledByUser()) say("the send was cancelled at the terminal");
    else if (!session.user.troubleReported()) say("the send did not complete");
    return finish(session, read, outcome.sent ? exitSuccess : failureStatus(session.user));
}
