// kvx acquire: one waveform from the scope through DOTHEACQUIRE, saved as an ISF
// file through DOTHESAVEASISF, with a summary and, on request, a table and a plot.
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

// The Acquire dialog: the source by its name, Create New under the name, OK.
void answerAcquire(Session& session, const AcquireOptions& options, bool& sourceMissing) {
    session.user.answer(500, [&session, &options, &sourceMissing](win16::DialogSession& dialog) {
        INT16 source = controlWithText(dialog, options.source);
        if (!source || !dialog.click(source)) {
            std::fprintf(stderr, "kvx: the scope has no waveform in %s\n", options.source.c_str());
            sourceMissing = true;
            session.user.reportTrouble();
            dialog.click(IDCANCEL);
            return;
        }
        INT16 createNew = controlWithText(dialog, "Create New Waveform");
        INT16 nameEdit = 0;
        for (const auto& item : dialog.dialogTemplate().items)
            if (item.className == "EDIT") nameEdit = INT16(item.id);
        dialog.click(createNew);
        dialog.type(nameEdit, options.name.empty() ? options.source : options.name);
        dialog.pressEnter();
        if (!dialog.ended()) dialog.click(IDCANCEL);
    });
}

}  // namespace

int runAcquire(const GlobalOptions& options, const AcquireOptions& acquire) {
    Session session;
    if (!openSession(options, session)) {
        closeSession(session);
        return exitFailure;
    }
    bool sourceMissing = false;
    answerAcquire(session, acquire, sourceMissing);
    auto* doTheAcquire = driverExport(session.driver, exports::doTheAcquire);
    DWORD result = doTheAcquire ? doTheAcquire(session.window, session.driver, session.instrument, 0, 0, 0,
                                               firstWaveform(), session.services)
                                : 0;
    int status = exitFailure;
    if (result != 0 && result != acquireCancelled) {
        HGLOBAL handle = LOWORD(result);
        HGLOBAL waveform = acquisitionResult::newWaveform.get(GlobalLock(handle));
        GlobalUnlock(handle);
        describeForTheHost(waveform, handle);
        WaveformView view = viewOf(waveform, handle);
        printSummary(acquire.source, view, handle);
        bool written = saveIsf(session, waveform, acquire.isfFile.empty() ? acquire.source + ".isf" : acquire.isfFile);
        if (!acquire.csvFile.empty()) written = writeText(acquire.csvFile, csvText(view)) && written;
        if (!acquire.plotFile.empty())
            written = writeText(acquire.plotFile, svgPlot(view, acquire.source + " of the " + options.model)) && written;
        GlobalFree(handle);
        status = written ? exitSuccess : exitFailure;
    } else if (!sourceMissing && !session.user.troubleReported()) {
        std::fprintf(stderr, "kvx: the acquisition did not complete\n");
    }
    closeSession(session);
    return status;
}
