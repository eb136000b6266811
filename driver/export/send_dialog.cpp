// The Send dialog: whole waveform or marker range, the reference memory and its
// size, Start At in seconds or points, don't-care fill for envelopes, and the record
// length to allocate the reference with when it is too small.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/bus/instrument.h"
#include "driver/core/choices.h"
#include "driver/core/command_text.h"
#include "driver/core/control_ids.h"
#include "driver/core/error_box.h"
#include "driver/core/exports.h"
#include "driver/core/messages.h"
#include "driver/core/profile.h"
#include "driver/core/services.h"
#include "driver/core/text_to_number.h"
#include "driver/export/export_state.h"
#include "driver/export/send_state.h"
#include "driver/export/start_at.h"
#include "win16/dialogs.h"

namespace {

constexpr BYTE inSeconds = 0;
constexpr BYTE inPoints = 1;
constexpr WORD replyLength = 100;
constexpr INT16 startAtTextLength = 30;
constexpr INT16 filledTestLength = 12;

char queryText[40];
char sizeReply[replyLength + 1];
char startAtText[100];
// Borrowed from the source table through nameOf, never freed here; querySize puts it into its
// query, so it is set before each call.
const char* locationText = "";
// Points of the range now selected, which decide whether the reference is large enough and which
// record lengths stay visible.
LONG pointsShown = 0;
// Held in the unit that unitShown names while the dialog is open; confirm turns it into points.
double workingStartAt = 0.0;
BYTE unitShown = inPoints;
// A control id, not a length; recordLengthOf translates it.
WORD selectedLength = controlIds::firstRecordLength;

HWND item(HWND dialog, WORD id) { return GetDlgItem(dialog, INT16(id)); }

bool isReference(WPARAM id) { return id >= firstReferenceId() && id <= lastReferenceId(); }
WORD lastRecordLength() { return WORD(controlIds::firstRecordLength + modelProfile.recordLengths.size() - 1); }
// The ids run consecutively from firstRecordLength, one for each entry of the profile's list: with
// three entries, the first id and the two after it.
bool isRecordLength(WPARAM id) {
    const size_t first = controlIds::firstRecordLength;
    return id >= first && id < first + modelProfile.recordLengths.size();
}
DWORD recordLengthOf(WORD id) { return modelProfile.recordLengths[id - controlIds::firstRecordLength]; }

// An id without a source gives an empty string, so that the callers never hold a null pointer.
const char* nameOf(WORD referenceId) {
    const Source* source = findSource(referenceId);
    return source ? source->name : "";
}

// The model is asked first, so a model that cannot allocate counts as not allocating whatever its
// check box says.
bool allocating(HWND dialog) {
    return modelProfile.allocatesReference && IsDlgButtonChecked(dialog, INT16(controlIds::allocateReference));
}

// Asks the scope for the size of the reference in the location text and shows the
// reply (without its line end); false after message 1106.
bool querySize(HWND dialog) {
    joinText(queryText, {"allocate:waveform:", locationText, "?"});
    if (instrumentWrite(sending.instrument, queryText) == -1 ||
        instrumentRead(sending.instrument, sizeReply, replyLength, 1) <= 0) {
        errorBox(sending.instance, dialog, messages::cannotAllocateReference, nullptr, MB_RETRYCANCEL | MB_ICONSTOP);
        return false;
    }
    sizeReply[std::strcspn(sizeReply, "\r\n")] = '\0';
    SetDlgItemText(dialog, INT16(controlIds::referenceSize), sizeReply);
    return true;
}

// The control's text is the only store of the size. It comes from querySize or, on a model without
// allocation, from the profile's maximum, so confirm can use one test for both.
int64_t referenceSize(HWND dialog) {
    char text[replyLength + 1];
    GetDlgItemText(dialog, INT16(controlIds::referenceSize), text, sizeof text);
    return textToInteger(text);
}

// 0 s is point 0 even for a waveform without a sample interval.
double secondsToPoints(double seconds) { return seconds == 0.0 ? 0.0 : seconds / sending.sampleInterval; }

// The working Start At in the unit shown, converted into it first when asked.
void showStartAt(HWND dialog, bool convert) {
    // unitShown is already the target unit here, so a conversion to points divides by the sample
    // interval and one to seconds multiplies by it. Adding 0.5 before the cut rounds the text to
    // the nearest point: 12.6 is shown as 13.
    if (unitShown == inPoints) {
        if (convert) workingStartAt = secondsToPoints(workingStartAt);
        std::snprintf(startAtText, sizeof startAtText, "%d", int(truncatedPoint(workingStartAt + 0.5)));
    } else {
        if (convert) workingStartAt *= sending.sampleInterval;
        callFormatNumber(workingStartAt, 4.0, startAtText);
    }
    SetDlgItemText(dialog, INT16(controlIds::startAtEdit), startAtText);
}

// The edit's Start At; false after message 350, with the focus back in the edit.
bool readStartAt(HWND dialog, double& value) {
    // The callers pass a local variable, so a refused text leaves workingStartAt as it was.
    char text[startAtTextLength + 1];
    GetDlgItemText(dialog, INT16(controlIds::startAtEdit), text, sizeof text);
    if (callParseNumber(text, value) && value >= 0.0) return true;
    errorBox(sending.instance, dialog, messages::invalidNumber, nullptr, MB_OK | MB_ICONSTOP);
    SetFocus(item(dialog, controlIds::startAtEdit));
    return false;
}

void showRecordLengths(HWND dialog, bool show) {
    for (WORD id = controlIds::firstRecordLength; isRecordLength(id); ++id)
        ShowWindow(item(dialog, id), show ? SW_SHOW : SW_HIDE);
}

// Hides the lengths below the points shown (never the largest) and moves a hidden
// selection up to the next length still shown.
void relayout(HWND dialog, WORD from) {
    const WORD last = lastRecordLength();
    // This loop only hides. A length that a smaller range makes usable again must be shown by
    // showRecordLengths beforehand. With 800 points, a length of 500 is hidden and one of 1000
    // stays.
    for (WORD id = controlIds::firstRecordLength; id < last; ++id)
        if (int64_t(recordLengthOf(id)) < pointsShown) ShowWindow(item(dialog, id), SW_HIDE);
    selectedLength = from;
    while (selectedLength < last && !IsWindowVisible(item(dialog, selectedLength))) ++selectedLength;
    CheckRadioButton(dialog, INT16(controlIds::firstRecordLength), INT16(last), INT16(selectedLength));
}

// For a reference smaller than the range: allocation is switched on in advance, and the search for
// a length starts again from the first one instead of from the earlier selection.
void offerAllocation(HWND dialog) {
    CheckDlgButton(dialog, INT16(controlIds::allocateReference), 1);
    EnableWindow(item(dialog, controlIds::allocateReference), TRUE);
    relayout(dialog, controlIds::firstRecordLength);
}

BOOL initialise(HWND dialog) {
    CheckRadioButton(dialog, INT16(controlIds::sendWaveform), INT16(controlIds::sendBetweenMarkers),
                     INT16(choices.betweenMarkers ? controlIds::sendBetweenMarkers : controlIds::sendWaveform));
    CheckRadioButton(dialog, INT16(firstReferenceId()), INT16(lastReferenceId()), INT16(choices.sendTarget));
    locationText = nameOf(choices.sendTarget);
    pointsShown = choices.betweenMarkers ? sending.markerPoints : exportState.wholePoints;
    // Cleared so that a length left by an earlier send cannot cause an allocation; confirm sets it
    // again.
    exportState.allocLength = 0;
    selectedLength = controlIds::firstRecordLength;
    if (!modelProfile.allocatesReference)
        SetDlgItemText(dialog, INT16(controlIds::referenceSize), std::to_string(modelProfile.maxRecordLength).c_str());
    else if (!querySize(dialog))
        return TRUE;

    // A stored unit other than inSeconds counts as points.
    unitShown = choices.startAtUnits == inSeconds ? inSeconds : inPoints;
    workingStartAt = choices.startAt;
    ShowWindow(item(dialog, controlIds::dontCareFill), exportState.envelopeSent ? SW_SHOW : SW_HIDE);
    CheckDlgButton(dialog, INT16(controlIds::dontCareFill), choices.dontCareFill ? 1 : 0);
    SetDlgItemText(dialog, INT16(controlIds::partialGroup),
                   exportState.envelopeSent ? "Partial Envelope" : "Partial Waveform");
    // The stored Start At is in points, so only a display in seconds needs converting: 200 points
    // at 1e-6 s are shown as 0.0002 s.
    showStartAt(dialog, unitShown == inSeconds);
    CheckRadioButton(dialog, INT16(controlIds::startAtSeconds), INT16(controlIds::startAtPoints),
                     INT16(unitShown == inSeconds ? controlIds::startAtSeconds : controlIds::startAtPoints));
    if (!modelProfile.allocatesReference) return TRUE;
    if (referenceSize(dialog) >= pointsShown) showRecordLengths(dialog, false);
    else offerAllocation(dialog);
    // FALSE tells Windows that the focus has been set here; TRUE would let it choose the default
    // control.
    SetFocus(item(dialog, choices.sendTarget));
    return FALSE;
}

// The id found becomes the dialog's result, which the send looks up as its target. Without a
// checked button the previous target stands.
INT16 checkedReference(HWND dialog) {
    for (WORD id = firstReferenceId(); id <= lastReferenceId(); ++id)
        if (IsDlgButtonChecked(dialog, INT16(id))) return INT16(id);
    return INT16(choices.sendTarget);
}

// OK: the choices go into the export state only when Start At fits the memory.
BOOL confirm(HWND dialog) {
    const WORD betweenMarkers = IsDlgButtonChecked(dialog, INT16(controlIds::sendBetweenMarkers)) ? 1 : 0;
    const LONG points = betweenMarkers ? sending.markerPoints : exportState.wholePoints;
    double value;
    if (!readStartAt(dialog, value)) return TRUE;
    const bool allocate = allocating(dialog);
    const LONG allocLength = allocate ? LONG(recordLengthOf(selectedLength)) : 0;
    // Start At is measured against the memory as it will be: the length about to be allocated, or
    // else the size shown.
    const int64_t limit = allocate ? allocLength : referenceSize(dialog);
    workingStartAt = unitShown == inSeconds ? secondsToPoints(value) : value;
    // The last start that fits is the size less the points: with 1000 and 800, 200 passes and 201
    // is refused. A range longer than the memory makes the right side negative, so even a start of
    // 0 is refused.
    if (truncatedPoint(workingStartAt) > limit - points) {
        errorBox(sending.instance, dialog, messages::exceedsReference, nullptr, MB_OK | MB_ICONSTOP);
        SetFocus(item(dialog, controlIds::startAtEdit));
        return TRUE;
    }
    choices.betweenMarkers = betweenMarkers;
    exportState.pointsToSend = points;
    exportState.allocLength = allocLength;
    // Envelope data goes in (lower, upper) pairs, each on an even point of the
    // reference: an odd Start At would split every pair, so it moves to the pair's
    // first point.
    choices.startAt = exportState.envelopeSent ? double(truncatedPoint(workingStartAt) / 2 * 2) : workingStartAt;
    // Only the display unit is remembered here; Start At itself is stored in points whichever unit
    // was shown.
    choices.startAtUnits = unitShown;
    // The box is hidden for a plain waveform, so the choice made for envelopes is left alone.
    if (exportState.envelopeSent)
        choices.dontCareFill = IsDlgButtonChecked(dialog, INT16(controlIds::dontCareFill)) ? 1 : 0;
    EndDialog(dialog, checkedReference(dialog));
    return TRUE;
}

BOOL chooseReference(HWND dialog, WORD id) {
    CheckRadioButton(dialog, INT16(firstReferenceId()), INT16(lastReferenceId()), INT16(id));
    locationText = nameOf(id);
    // Without allocation the size shown is the profile's maximum for every reference, so there is
    // nothing to ask.
    if (!modelProfile.allocatesReference) return TRUE;
    if (!querySize(dialog)) return FALSE;
    // A large enough reference leaves the check mark as it is: the user may still allocate, and
    // the lengths are laid out again only in that case.
    if (referenceSize(dialog) >= pointsShown) {
        EnableWindow(item(dialog, controlIds::allocateReference), TRUE);
        if (allocating(dialog)) relayout(dialog, selectedLength);
    } else {
        // All lengths are shown first, because offerAllocation can only hide the ones that are too
        // short.
        showRecordLengths(dialog, true);
        offerAllocation(dialog);
    }
    return TRUE;
}

BOOL chooseRange(HWND dialog, WORD id) {
    CheckRadioButton(dialog, INT16(controlIds::sendWaveform), INT16(controlIds::sendBetweenMarkers), INT16(id));
    pointsShown = id == controlIds::sendWaveform ? exportState.wholePoints : sending.markerPoints;
    // Going from 2000 points to 400 can make shorter lengths usable, so all are shown before the
    // short ones are hidden again. Without allocation nothing is laid out, and confirm does the
    // size check.
    if (allocating(dialog)) {
        showRecordLengths(dialog, true);
        relayout(dialog, selectedLength);
    }
    return TRUE;
}

BOOL chooseUnit(HWND dialog, BYTE unit) {
    // Converting again into the same unit would scale the number a second time.
    if (unit == unitShown) return TRUE;
    double value;
    if (!readStartAt(dialog, value)) return TRUE;
    // The number read is still in the old unit. unitShown must change before showStartAt, which
    // takes the direction of the conversion from it: 0.0002 s at 1e-6 s becomes 200 points.
    workingStartAt = value;
    unitShown = unit;
    CheckRadioButton(dialog, INT16(controlIds::startAtSeconds), INT16(controlIds::startAtPoints),
                     INT16(unit == inSeconds ? controlIds::startAtSeconds : controlIds::startAtPoints));
    showStartAt(dialog, true);
    return TRUE;
}

BOOL startAtEdited(HWND dialog, WORD notification) {
    // Selecting the whole text on entry lets typing replace the old number.
    if (notification == EN_SETFOCUS) {
        SendDlgItemMessage(dialog, INT16(controlIds::startAtEdit), EM_SETSEL, 0, MAKELONG(0, 32767));
        return TRUE;
    }
    if (notification != EN_CHANGE) return FALSE;
    char text[filledTestLength + 1];
    const BOOL filled = GetDlgItemText(dialog, INT16(controlIds::startAtEdit), text, sizeof text) > 0;
    // OK and both unit buttons read this number, so they are disabled while the edit is empty. The
    // short buffer is enough, since only the presence of text matters.
    for (WORD id : {WORD(IDOK), controlIds::startAtSeconds, controlIds::startAtPoints})
        EnableWindow(item(dialog, id), filled);
    return TRUE;
}

BOOL toggleAllocation(HWND dialog) {
    // The new state is the opposite of the current one and is set here. Switching on keeps the
    // earlier selection as the starting point for relayout.
    const bool on = !allocating(dialog);
    CheckDlgButton(dialog, INT16(controlIds::allocateReference), on ? 1 : 0);
    showRecordLengths(dialog, on);
    if (on) relayout(dialog, selectedLength);
    return TRUE;
}

BOOL command(HWND dialog, WPARAM id, WORD notification) {
    if (id == IDOK) return confirm(dialog);
    if (id == IDCANCEL) {
        // A negative result makes the send stop before it allocates or transfers anything.
        EndDialog(dialog, -1);
        return TRUE;
    }
    if (isReference(id)) return chooseReference(dialog, WORD(id));
    if (id == modelProfile.helpId) {
        callHelp(dialog, helpKey("send").c_str());
        return TRUE;
    }
    if (id == controlIds::sendWaveform || id == controlIds::sendBetweenMarkers) return chooseRange(dialog, WORD(id));
    if (id == controlIds::dontCareFill) {
        choices.dontCareFill = choices.dontCareFill ? 0 : 1;
        CheckDlgButton(dialog, INT16(id), choices.dontCareFill);
        return TRUE;
    }
    if (id == controlIds::startAtEdit) return startAtEdited(dialog, notification);
    if (id == controlIds::startAtSeconds) return chooseUnit(dialog, inSeconds);
    if (id == controlIds::startAtPoints) return chooseUnit(dialog, inPoints);
    if (id == controlIds::allocateReference) return toggleAllocation(dialog);
    if (isRecordLength(id)) {
        CheckRadioButton(dialog, INT16(controlIds::firstRecordLength), INT16(lastRecordLength()), INT16(id));
        selectedLength = WORD(id);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

BOOL SENDKVXDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return initialise(dialog);
    // In Win16 the control id arrives in wParam and the notification code in the high word of
    // lParam.
    if (message == WM_COMMAND) return command(dialog, wParam, HIWORD(DWORD(lParam)));
    return FALSE;
}
