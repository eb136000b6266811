// The Acquire dialog: sources that hold data, Replace or Create New, and a name
// that is neither taken in the host nor an impossible file name.
#include <cstring>

#include "driver/bus/instrument.h"
#include "driver/core/choices.h"
#include "driver/core/command_text.h"
#include "driver/core/control_ids.h"
#include "driver/core/error_box.h"
#include "driver/core/exports.h"
#include "driver/core/messages.h"
#include "driver/core/services.h"
#include "driver/core/text_to_number.h"
#include "driver/import/acquisition_state.h"
#include "records/records.h"
#include "win16/dialogs.h"
#include "win16/memory.h"

namespace {

constexpr WORD replyLength = 100;
char probeText[40];
char probeReply[replyLength + 1];

// Source ids double as the ids of the dialog's radio buttons and have to be consecutive: the last
// one is computed from the table's size, and CheckRadioButton clears the whole range between first
// and last.
WORD lastSourceId() { return WORD(firstSourceId + sourceTable().size() - 1); }
bool isSource(WPARAM id) { return id >= firstSourceId && id <= lastSourceId(); }
bool isReference(WORD id) { return id >= firstReferenceId() && id <= lastReferenceId(); }

void showName(HWND dialog, WORD sourceId) {
    const Source* source = findSource(sourceId);
    SetDlgItemText(dialog, INT16(controlIds::nameEdit()), source ? source->name : "");
    // Selects from 0 to 32767, that is the whole text, so that typing replaces the suggested name.
    SendDlgItemMessage(dialog, INT16(controlIds::nameEdit()), EM_SETSEL, 0, MAKELONG(0, 32767));
}

void showNameControls(HWND dialog, bool show) {
    ShowWindow(GetDlgItem(dialog, INT16(controlIds::nameLabel())), show ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, INT16(controlIds::nameEdit())), show ? SW_SHOW : SW_HIDE);
}

bool nameEditEmpty(HWND dialog) {
    // Room for one character and the terminator is enough to tell an empty field from a filled
    // one.
    char text[2];
    return GetDlgItemText(dialog, INT16(controlIds::nameEdit()), text, sizeof text) == 0;
}

enum class Probe { failed, empty, holdsData };

// Asks the scope about one source. Where the profile allocates references, a reference is asked
// for its allocation, and any other source whether it is selected; in both cases a reply of 0
// counts as empty. A failed write or an empty read is kept apart from that, because the caller may
// retry it.
Probe probe(const Source& source) {
    const bool sized = modelProfile.allocatesReference && isReference(source.id);
    joinText(probeText, {sized ? "allocate:waveform:" : "select:", source.name, "?"});
    if (instrumentWrite(acquisition.instrument, probeText) == -1) return Probe::failed;
    if (instrumentRead(acquisition.instrument, probeReply, replyLength, 0) <= 0) return Probe::failed;
    return textToInteger(probeReply) == 0 ? Probe::empty : Probe::holdsData;
}

// Disables the sources without data; false when a probe failed.
bool probeSources(HWND dialog, WORD& firstAvailable) {
    firstAvailable = 0;
    // An earlier attempt may have disabled some sources before it failed, so each attempt starts
    // with all of them enabled.
    for (const Source& source : sourceTable()) EnableWindow(GetDlgItem(dialog, INT16(source.id)), TRUE);
    for (const Source& source : sourceTable()) {
        Probe result = probe(source);
        if (result == Probe::failed) return false;
        if (result == Probe::empty) {
            EnableWindow(GetDlgItem(dialog, INT16(source.id)), FALSE);
            // Zero marks the remembered source as unusable; initialise then falls back to the
            // first source that holds data.
            if (choices.acquireSource == source.id) choices.acquireSource = 0;
        } else if (!firstAvailable) {
            firstAvailable = source.id;
        }
    }
    return true;
}

// Letters A..Z compare without regard to case, every other character exactly.
bool sameName(const char* a, const char* b) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    // At least one name has ended here. They match only if both have: "REF" against "REF1"
    // compares the terminator with '1' and differs.
    return *a == *b;
}

bool nameTaken(const char* name) {
    for (HGLOBAL waveform = acquisition.firstWaveform; waveform;) {
        const void* record = GlobalLock(waveform);
        // One byte longer than the record's field and zeroed, so a name that fills the whole field
        // is still terminated.
        char existing[waveformRecord::name.width + 1] = {};
        std::memcpy(existing, waveformRecord::name.at(record), waveformRecord::name.width);
        // Read before the unlock, since the record's pointer is valid only while the block is
        // locked.
        HGLOBAL next = waveformRecord::nextWaveform.get(record);
        GlobalUnlock(waveform);
        if (sameName(existing, name)) return true;
        waveform = next;
    }
    return false;
}

bool nameAccepted(HWND dialog, const char* name) {
    if (nameTaken(name)) {
        errorBox(acquisition.instance, dialog, messages::nameExists, name, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
        return false;
    }
    // OF_PARSE only parses the name into fileStruct and opens nothing. Wildcards and path
    // separators are tested separately, so the name has to be a bare file name.
    if (OpenFile(name, &acquisition.fileStruct, OF_PARSE) == HFILE_ERROR || std::strpbrk(name, "*?\\/")) {
        errorBox(acquisition.instance, dialog, messages::invalidFilename, nullptr, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
        return false;
    }
    return true;
}

// Probes the sources first, because the outcome decides which buttons are enabled and which source
// can be preselected. The name controls are set up last, from the resulting choices.
BOOL initialise(HWND dialog) {
    // With no waveform in the host there is nothing to replace, so Create New is forced and the
    // other button disabled.
    if (!acquisition.firstWaveform) {
        choices.createNew = 1;
        EnableWindow(GetDlgItem(dialog, INT16(controlIds::replaceCurrent())), FALSE);
    }
    WORD firstAvailable = 0;
    while (!probeSources(dialog, firstAvailable)) {
        // Retry probes again; Cancel gives up the acquisition.
        if (errorBox(acquisition.instance, dialog, messages::errorAcquiring, nullptr, MB_RETRYCANCEL | MB_ICONSTOP) !=
            IDRETRY) {
            // Differs from the -1 of Cancel, so that acquireConnected reports a failure and not a
            // cancelled acquisition.
            EndDialog(dialog, probeFailed);
            return FALSE;
        }
    }
    CheckRadioButton(dialog, INT16(controlIds::replaceCurrent()), INT16(controlIds::createNew()),
                     INT16(choices.createNew ? controlIds::createNew() : controlIds::replaceCurrent()));
    if (!firstAvailable) {
        errorBox(acquisition.instance, dialog, messages::errorAcquiring, nullptr, MB_RETRYCANCEL | MB_ICONSTOP);
        return FALSE;
    }
    if (!choices.acquireSource) choices.acquireSource = firstAvailable;
    CheckRadioButton(dialog, INT16(firstSourceId), INT16(lastSourceId()), INT16(choices.acquireSource));
    showNameControls(dialog, choices.createNew == 1);
    showName(dialog, choices.acquireSource);
    SetFocus(GetDlgItem(dialog, INT16(choices.acquireSource)));
    // FALSE tells Windows to leave the focus where SetFocus just put it.
    return FALSE;
}

BOOL command(HWND dialog, WPARAM id, WORD notification) {
    if (isSource(id)) {
        CheckRadioButton(dialog, INT16(firstSourceId), INT16(lastSourceId()), INT16(id));
        showName(dialog, WORD(id));
        return TRUE;
    }
    if (id == controlIds::replaceCurrent() || id == controlIds::createNew()) {
        bool createNew = id == controlIds::createNew();
        CheckRadioButton(dialog, INT16(controlIds::replaceCurrent()), INT16(controlIds::createNew()), INT16(id));
        showNameControls(dialog, createNew);
        // Replace needs no name, so OK is available at once; Create New needs at least one
        // character.
        EnableWindow(GetDlgItem(dialog, IDOK), !createNew || !nameEditEmpty(dialog));
        if (createNew) SetFocus(GetDlgItem(dialog, INT16(controlIds::nameEdit())));
        return TRUE;
    }
    if (id == controlIds::nameEdit()) {
        if (notification == EN_CHANGE) EnableWindow(GetDlgItem(dialog, IDOK), !nameEditEmpty(dialog));
        else if (notification == EN_SETFOCUS)
            SendDlgItemMessage(dialog, INT16(id), EM_SETSEL, 0, MAKELONG(0, 32767));
        else return FALSE;
        return TRUE;
    }
    if (id == IDOK) {
        choices.createNew = IsDlgButtonChecked(dialog, INT16(controlIds::createNew())) ? 1 : 0;
        if (choices.createNew) {
            // Cut to the buffer, 19 characters and the terminator. The name stays in the shared
            // state, where transferWaveform uses it after the dialog has closed.
            GetDlgItemText(dialog, INT16(controlIds::nameEdit()), acquisition.newWaveformName,
                           sizeof acquisition.newWaveformName);
            if (!nameAccepted(dialog, acquisition.newWaveformName)) {
                SetFocus(GetDlgItem(dialog, INT16(controlIds::nameEdit())));
                // A refused name leaves the dialog open for another try.
                return TRUE;
            }
        }
        for (const Source& source : sourceTable()) {
            if (IsDlgButtonChecked(dialog, INT16(source.id))) {
                // The source id becomes the dialog's result, which acquireConnected stores as the
                // chosen source. It has to be non-negative, as negative results mean cancel or
                // failure.
                EndDialog(dialog, INT16(source.id));
                break;
            }
        }
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, -1);
        return TRUE;
    }
    if (id == modelProfile.helpId) {
        callHelp(dialog, helpKey("acq").c_str());
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// The 16-bit WM_COMMAND layout: wParam is the control id alone, and the notification code is in
// the high word of lParam.
BOOL ACQUIREKVXDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return initialise(dialog);
    if (message == WM_COMMAND) return command(dialog, wParam, HIWORD(DWORD(lParam)));
    return FALSE;
}
