// kvx acquire: one waveform from the scope through DOTHEACQUIRE, into a new host
// waveform or into one read from an ISF file, saved as an ISF file through
// DOTHESAVEASISF, with a summary and, on request, a table and a plot.
#include <cstdio>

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
void answerAcquire(Session& session, const AcquireOptions& options, bool& sourceMissing) {
    session.user.answer(500, [&session, &options, &sourceMissing](win16::DialogSession& dialog) {
        if (options.source.empty()) {
            session.user.finish(dialog);
            return;
        }
        INT16 source = controlWithText(dialog, options.source);
        if (!source || !dialog.click(source)) {
            if (!session.user.interactive()) {
                std::fprintf(stderr, "kvx: the scope has no waveform in %s\n", options.source.c_str());
                sourceMissing = true;
            }
            session.user.refuse(dialog);
            return;
        }
        if (!options.replaceFile.empty()) {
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
    describeForTheHost(waveform, handle);
    WaveformView view = viewOf(waveform, handle);
    // A source chosen at the terminal is known by the waveform's name.
    const std::string source = acquire.source.empty() ? waveformName(waveform) : acquire.source;
    printSummary(source, view, handle);
    bool written = saveIsf(session, waveform, acquire.isfFile.empty() ? source + ".isf" : acquire.isfFile);
    if (!acquire.csvFile.empty()) written = writeText(acquire.csvFile, csvText(view)) && written;
    if (!acquire.plotFile.empty())
        written = writeText(acquire.plotFile, svgPlot(view, source + " of the " + options.model)) && written;
    return written;
}

}  // namespace

int runAcquire(const GlobalOptions& options, const AcquireOptions& acquire) {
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
    bool sourceMissing = false;
    answerAcquire(session, acquire, sourceMissing);
    auto* doTheAcquire = driverExport(session.driver, exports::doTheAcquire);
    DWORD result = doTheAcquire ? doTheAcquire(session.window, session.driver, session.instrument, 0, 0,
                                               replaced.waveform, firstWaveform(), session.services)
                                : 0;
    int status = session.user.failureStatus();
    if (result != 0 && result != acquireCancelled) {
        HGLOBAL handle = LOWORD(result);
        HGLOBAL waveform = acquisitionResult::newWaveform.get(GlobalLock(handle));
        GlobalUnlock(handle);
        // A replacement comes back in the current waveform, with no new one.
        if (!waveform) waveform = replaced.waveform;
        status = waveform && writeOutputs(session, options, acquire, waveform, handle) ? exitSuccess : exitFailure;
        GlobalFree(handle);
    } else if (!sourceMissing && !session.user.troubleReported()) {
        std::fprintf(stderr, "kvx: the acquisition did not complete\n");
    }
    GlobalFree(replaced.result);
    closeSession(session);
    return status;
}
