// kvx acquire: one waveform from the scope through DOTHEACQUIRE, into a new host
// waveform or into one read from an ISF file, saved as an ISF file through
// DOTHESAVEASISF, with a summary and, on request, a table and a plot.
#include <cstdio>

#include "host/cli/flows.h"
#include "host/cli/options.h"
#include "host/cli/session.h"
#include "host/cli/waveform_output.h"
#include "host/driver.h"
#include "host/waveform_view.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/windows.h"

namespace {

// The Acquire dialog: the source by its name, Create New under the name or Replace
// Current Waveform, OK.
void answerAcquire(Session& session, const AcquireOptions& options, bool replace, Refusal& refusal) {
    session.user.answer(500, [&session, &options, replace, &refusal](win16::DialogSession& dialog) {
        if (options.source.empty()) {
            session.user.finish(dialog);
            return;
        }
        INT16 source = controlWithText(dialog, options.source);
        if (!source || !dialog.click(source)) {
            if (!session.user.interactive()) refusal.text = "the scope has no waveform in " + options.source;
            session.user.refuse(dialog);
            return;
        }
        if (replace) {
            dialog.click(controlWithText(dialog, "Replace Current Waveform"));
        } else {
            INT16 nameEdit = 0;
            for (const auto& item : dialog.dialogTemplate().items)
                if (item.className == "EDIT") nameEdit = INT16(item.id);
            dialog.click(controlWithText(dialog, "Create New Waveform"));
            dialog.type(nameEdit, options.name.empty() ? options.source : options.name);
        }
        session.user.finish(dialog);
    });
}

// The acquired waveform and its result saved, summarised, tabled and drawn.
bool writeOutputs(Session& session, const GlobalOptions& options, const AcquireOptions& acquire, HGLOBAL waveform,
                  HGLOBAL handle) {
    WaveformView view = viewOf(waveform, handle);
    // A source chosen at the terminal is known by the waveform's name.
    const std::string source = acquire.source.empty() ? waveformName(waveform) : acquire.source;
    printSummary(source, view, handle);
    bool written = saveIsf(session, waveform, acquire.isfFile.empty() ? source + ".isf" : acquire.isfFile);
    if (!acquire.csvFile.empty()) written = writeText(acquire.csvFile, csvText(view)) && written;
    if (!acquire.plotFile.empty())
        written = writeText(acquire.plotFile, svgPlot(view, {waveformName(waveform), options.model, source})) && written;
    return written;
}

}  // namespace

Acquired acquireWaveform(Session& session, const AcquireOptions& acquire, HGLOBAL replace) {
    Acquired acquired;
    answerAcquire(session, acquire, replace != 0, acquired.refusal);
    auto* doTheAcquire = driverExport(session.driver, exports::doTheAcquire);
    acquired.result = doTheAcquire ? doTheAcquire(session.window, session.driver, session.instrument, 0, 0, replace,
                                                  firstWaveform(), session.services)
                                   : 0;
    session.user.forget(500);
    if (acquired.result == 0 || acquired.result == acquireCancelled) return acquired;
    acquired.record = LOWORD(acquired.result);
    acquired.waveform = acquisitionResult::newWaveform.get(GlobalLock(acquired.record));
    GlobalUnlock(acquired.record);
    // A replacement comes back in the current waveform, with no new one.
    if (!acquired.waveform) acquired.waveform = replace;
    if (acquired.waveform) describeForTheHost(acquired.waveform, acquired.record);
    return acquired;
}

int runAcquire(const GlobalOptions& options, const AcquireOptions& acquire) {
    const std::string isfFile =
        acquire.isfFile.empty() && !acquire.source.empty() ? acquire.source + ".isf" : acquire.isfFile;
    if (!outputsReplaceable({isfFile, acquire.csvFile, acquire.plotFile})) return exitFailure;
    Session session;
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
    Acquired acquired = acquireWaveform(session, acquire, replaced.waveform);
    int status = session.user.failureStatus();
    if (acquired.record) {
        status = acquired.waveform && writeOutputs(session, options, acquire, acquired.waveform, acquired.record)
                     ? exitSuccess
                     : exitFailure;
        GlobalFree(acquired.record);
    } else if (!acquired.refusal.text.empty()) {
        std::fprintf(stderr, "kvx: %s\n", acquired.refusal.text.c_str());
    } else if (!session.user.troubleReported()) {
        std::fprintf(stderr, "kvx: the acquisition did not complete\n");
    }
    GlobalFree(replaced.result);
    return closeSession(session, status);
}
