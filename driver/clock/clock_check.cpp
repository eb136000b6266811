// The clock ladder climbs from the fastest interval by the profile's step pattern;
// an interval near a ladder value is that value, one between two values may take the
// slower (dialog 700), one beyond the slowest may take the slowest (message 1104).
#include "driver/clock/clock_check.h"

#include <cstdio>

#include "driver/clock/clock_state.h"
#include "driver/core/control_ids.h"
#include "driver/core/error_box.h"
#include "driver/core/exports.h"
#include "driver/core/messages.h"
#include "driver/core/profile.h"
#include "driver/core/rounding.h"
#include "driver/core/services.h"
#include "win16/dialogs.h"

namespace {

// The slower ladder value that dialog 700 offers.
double candidate = 0.0;

double askForSlowest(HWND owner, bool silent) {
    if (silent) return -1.0;
    const UINT buttons = owner ? MB_YESNO : MB_OK;
    if (errorBox(clockState.instance, owner, messages::slowestRate, nullptr, MB_ICONQUESTION | buttons) == IDNO)
        return -1.0;
    return modelProfile.slowestInterval;
}

double offerSlower(HWND owner, bool silent) {
    if (silent) return -1.0;
    INT16 answer = DialogBox(clockState.instance, MAKEINTRESOURCE(dialogIds::invalidClockRate),
                             owner ? owner : clockState.fallbackOwner, FIXCLOCKRATEDLGPROC);
    // A dialog that could not open counts as Cancel.
    if (answer < 0 && owner) return -1.0;
    return candidate;
}

// An interval that is not a positive number (NaN, 0, the -1.0 a silent check leaves)
// is no rate at all: it is refused, never offered the fastest or the slowest.
double refuseInterval(HWND owner, bool silent) {
    if (!silent) errorBox(clockState.instance, owner, messages::invalidNumber, nullptr, MB_OK | MB_ICONHAND);
    return -1.0;
}

}  // namespace

double clockCheck(HWND owner, double requested, bool silent) {
    if (!(requested > 0.0)) return refuseInterval(owner, silent);
    if (requested > modelProfile.slowestInterval) return askForSlowest(owner, silent);
    // Each value is the fastest interval times a running multiplier, so that the
    // ladder's rounding does not pile up from step to step.
    double multiplier = 1.0;
    candidate = modelProfile.fastestInterval;
    for (int step = 0;; ++step) {
        if (candidate >= modelProfile.slowestInterval) return modelProfile.slowestInterval;
        candidate = modelProfile.fastestInterval * multiplier;
        if (nearlyEqual(requested, candidate)) return candidate;
        if (requested < candidate) return offerSlower(owner, silent);
        multiplier *= modelProfile.stepPattern[step % 3];
    }
}

BOOL FIXCLOCKRATEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        char perPoint[100];
        char perDivision[100];
        callFormatNumber(candidate, clockNumberFormat, perPoint);
        callFormatNumber(candidate * pointsPerDivision, clockNumberFormat, perDivision);
        char text[sizeof perPoint + sizeof perDivision + 40];
        std::snprintf(text, sizeof text, "Accept &Slower: %sS/Point  (%sS/Div)", perPoint, perDivision);
        SetDlgItemText(dialog, INT16(controlIds::acceptSlower), text);
        SetFocus(GetDlgItem(dialog, INT16(controlIds::acceptSlower)));
    } else if (message == WM_COMMAND) {
        if (wParam == WORD(IDCANCEL)) EndDialog(dialog, -1);
        else if (wParam == controlIds::acceptSlower) EndDialog(dialog, INT16(controlIds::acceptSlower));
    }
    return FALSE;
}
