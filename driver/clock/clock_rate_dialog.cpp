// The Clock Rate dialog: one interval shown three ways (time per division, time per
// point, frequency); the field the user leaves is the one the other two follow.
#include "driver/clock/clock_check.h"
#include "driver/clock/clock_state.h"
#include "driver/core/control_ids.h"
#include "driver/core/error_box.h"
#include "driver/core/exports.h"
#include "driver/core/messages.h"
#include "driver/core/profile.h"
#include "driver/core/services.h"
#include "win16/dialogs.h"

namespace {

constexpr INT16 fieldTextSize = 30;  // 29 characters and the NUL

bool isField(WPARAM id) {
    return id == controlIds::timePerDivision || id == controlIds::timePerPoint || id == controlIds::frequency;
}

void showNumber(HWND dialog, WORD field, double value) {
    char text[100];
    callFormatNumber(value, clockNumberFormat, text);
    SetDlgItemText(dialog, INT16(field), text);
}

// The three fields from the one the user edited. An entry that gives no interval (0,
// or a text that is no number) stays as typed; the other two then show 0.
void recompute(HWND dialog, WORD field) {
    char typed[fieldTextSize];
    GetDlgItemText(dialog, INT16(field), typed, fieldTextSize);
    double value = 0.0;
    if (!callParseNumber(typed, value)) value = 0.0;
    if (field == controlIds::timePerDivision) value /= pointsPerDivision;
    if (field == controlIds::frequency) value = value != 0.0 ? 1.0 / value : 0.0;

    showNumber(dialog, controlIds::timePerPoint, value);
    showNumber(dialog, controlIds::timePerDivision, value * pointsPerDivision);
    showNumber(dialog, controlIds::frequency, value != 0.0 ? 1.0 / value : 0.0);
    if (value == 0.0) SetDlgItemText(dialog, INT16(field), typed);
}

void focusCurrentField(HWND dialog) { SetFocus(GetDlgItem(dialog, INT16(clockState.currentField))); }

// Ok: the time per point through the clock check. Enter presses Ok without the
// focus leaving the field, so the field the user typed into is taken first.
void accept(HWND dialog) {
    recompute(dialog, clockState.currentField);
    char text[fieldTextSize];
    GetDlgItemText(dialog, INT16(controlIds::timePerPoint), text, fieldTextSize);
    double interval = 0.0;
    if (!callParseNumber(text, interval) || interval == 0.0) {
        errorBox(clockState.instance, dialog, messages::invalidNumber, nullptr, MB_OK | MB_ICONHAND);
        focusCurrentField(dialog);
        return;
    }
    double checked = clockCheck(dialog, interval, false);
    if (checked < 0.0) {
        focusCurrentField(dialog);
        return;
    }
    clockState.workingInterval = checked;
    EndDialog(dialog, 1);
}

BOOL command(HWND dialog, WPARAM id, WORD notification) {
    if (isField(id)) {
        if (notification == EN_SETFOCUS) {
            clockState.currentField = id;
            SendDlgItemMessage(dialog, INT16(id), EM_SETSEL, 0, MAKELONG(0, 32767));
        } else if (notification == EN_KILLFOCUS) {
            recompute(dialog, clockState.currentField);
        } else {
            return FALSE;
        }
        return TRUE;
    }
    if (id == WORD(IDOK)) {
        recompute(dialog, clockState.currentField);
        return TRUE;
    }
    if (id == controlIds::clockRateOk) {
        accept(dialog);
        return TRUE;
    }
    if (id == WORD(IDCANCEL)) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    if (id == modelProfile.helpId) return BOOL(callHelp(dialog, helpKey("clok").c_str()));
    return FALSE;
}

}  // namespace

BOOL CLOCKRATEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        showNumber(dialog, controlIds::timePerPoint, clockState.workingInterval);
        recompute(dialog, controlIds::timePerPoint);
        SetFocus(GetDlgItem(dialog, INT16(controlIds::timePerDivision)));
        return FALSE;
    }
    if (message == WM_COMMAND) return command(dialog, wParam, HIWORD(DWORD(lParam)));
    return FALSE;
}
