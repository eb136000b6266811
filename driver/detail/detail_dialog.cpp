// DISPLAYDETAIL: the waveform as the export path would describe it to the scope,
// XINCR, volts per division, YOFF and YZERO, read only.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "driver/core/control_ids.h"
#include "driver/core/exports.h"
#include "driver/core/profile.h"
#include "driver/core/services.h"
#include "driver/export/number_text.h"
#include "driver/export/preamble_split.h"
#include "driver/export/scale_step.h"
#include "records/records.h"
#include "win16/dialogs.h"
#include "win16/memory.h"

namespace {

// The waveform of the last DISPLAYDETAIL, read when its dialog starts.
HGLOBAL detailWaveform = 0;

constexpr double levelsPerDivision = 25;

void showTexts(HWND dialog) {
    const void* record = GlobalLock(detailWaveform);
    const HGLOBAL infoHandle = waveformRecord::infoHandle.get(record);
    const void* info = GlobalLock(infoHandle);

    const double verticalOffset = waveformInfo::verticalOffset.get(info);
    const double ymult = scaleStep(waveformInfo::verticalSpan.get(info), modelProfile.generation);
    const PreambleSplit split = splitPreamble(ymult, verticalOffset, waveformRecord::upperLimit.get(record));

    SetDlgItemText(dialog, INT16(controlIds::xincrValue), numberText(waveformInfo::sampleInterval.get(info)).c_str());
    SetDlgItemText(dialog, INT16(controlIds::yscaleValue), numberText(ymult * levelsPerDivision).c_str());
    char yoff[16];
    std::snprintf(yoff, sizeof yoff, "%" PRId32, split.yoff);
    SetDlgItemText(dialog, INT16(controlIds::yoffValue), yoff);
    // Built afresh each time, so a second showing says what the first said.
    const std::string yzero =
        split.yzero == 0.0 ? "0.0E+0" : (split.yzero < 0.0 ? "-" : "") + numberText(split.yzero);
    SetDlgItemText(dialog, INT16(controlIds::yzeroValue), yzero.c_str());

    GlobalUnlock(infoHandle);
    GlobalUnlock(detailWaveform);
}

}  // namespace

INT16 DISPLAYDETAIL(HWND owner, HINSTANCE instance, HGLOBAL waveform, HGLOBAL servicesTable) {
    detailWaveform = waveform;
    fetchServices(servicesTable);
    DialogBox(instance, MAKEINTRESOURCE(dialogIds::detail), owner, DETAILDLGPROC);
    return 1;
}

BOOL DETAILDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        showTexts(dialog);
        return FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    // Escape and the close box end it too: nothing here is left to cancel.
    if (wParam == WORD(IDOK) || wParam == WORD(IDCANCEL)) {
        EndDialog(dialog, 1);
        return FALSE;
    }
    if (wParam == modelProfile.helpId) return BOOL(callHelp(dialog, "kvxdisp"));
    return FALSE;
}
