// kvx acquire: one waveform from the scope through DOTHEACQUIRE, saved as an ISF
// file through DOTHESAVEASISF, with a summary and, on request, a table and a plot.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "host/cli/options.h"
#include "host/cli/session.h"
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

// The host's side of an acquired waveform: 8-bit levels within -128..127 and the
// info record that gives them back their volts and seconds.
void describeForTheHost(HGLOBAL waveform, HGLOBAL result) {
    const void* fields = GlobalLock(result);
    const double xincr = acquisitionResult::sampleInterval.get(fields);
    const double fullScale = acquisitionResult::fullScale.get(fields);
    const double zero = acquisitionResult::zeroLevelValue.get(fields);
    GlobalUnlock(result);
    void* record = GlobalLock(waveform);
    waveformRecord::levelFactor.set(record, 1.0);
    waveformRecord::upperLimit.set(record, 127);
    waveformRecord::lowerLimit.set(record, -128);
    LONG count = waveformRecord::sampleCount.get(record);
    LONG points = waveformRecord::envelope.get(record) ? count / 2 : count;
    void* info = GlobalLock(waveformRecord::infoHandle.get(record));
    waveformInfo::sampleInterval.set(info, xincr);
    waveformInfo::timePerDivision.set(info, xincr * 50);
    waveformInfo::verticalSpan.set(info, fullScale);
    waveformInfo::verticalOffset.set(info, zero);
    waveformInfo::firstMarker.set(info, 0);
    waveformInfo::secondMarker.set(info, points > 0 ? points - 1 : 0);
    GlobalUnlock(waveformRecord::infoHandle.get(record));
    GlobalUnlock(waveform);
}

void printSummary(const std::string& source, const WaveformView& view, HGLOBAL result) {
    const void* fields = GlobalLock(result);
    WORD levelRange = acquisitionResult::levelRange.get(fields);
    GlobalUnlock(result);
    std::printf("source: %s\n", source.c_str());
    std::printf("points: %zu\n", view.upper.size());
    std::printf("envelope: %s\n", view.envelope() ? "yes" : "no");
    std::printf("sample interval: %s\n", engineering(view.sampleInterval, "s").c_str());
    std::printf("volts per level: %s\n", engineering(view.voltsPerLevel, "V").c_str());
    std::printf("value of level 0: %s\n", engineering(view.zeroLevelValue, "V").c_str());
    std::printf("level range: %u\n", unsigned(levelRange));
}

bool writeText(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (out.good()) return true;
    std::fprintf(stderr, "kvx: cannot write %s\n", file.c_str());
    return false;
}

bool saveIsf(Session& session, HGLOBAL waveform, const std::string& file) {
    auto* save = driverExport(session.driver, exports::doTheSaveAsIsf);
    if (!save) {
        std::fprintf(stderr, "kvx: this driver cannot save ISF files\n");
        return false;
    }
    HGLOBAL path = GlobalAlloc(GHND, DWORD(file.size() + 1));
    if (!path) return false;
    std::memcpy(GlobalLock(path), file.c_str(), file.size() + 1);
    GlobalUnlock(path);
    const void* record = GlobalLock(waveform);
    HGLOBAL info = waveformRecord::infoHandle.get(record);
    GlobalUnlock(waveform);
    INT16 saved = save(session.window, session.driver, 0, info, waveform, path, 0);
    GlobalFree(path);
    return saved == 1;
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
