// Message boxes: the buttons of a style, the answer that cancels it, and MessageBox,
// which asks the user in charge and never lets an answer through that the box
// could not have given.
#include "win16/dialogs.h"
#include "win16/ui.h"

namespace win16 {

namespace {

// The buttons of a style, in the order the box shows them; a type beyond the six
// of the platform is shown as an OK box.
std::vector<INT16> buttons(UINT style) {
    switch (style & MB_TYPEMASK) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        default: return {IDOK};
    }
}

}  // namespace

INT16 cancelAnswer(UINT style) {
    switch (style & MB_TYPEMASK) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL: return IDCANCEL;
        case MB_YESNO: return IDNO;
        case MB_ABORTRETRYIGNORE: return IDABORT;
        default: return IDOK;
    }
}

bool answerFits(UINT style, INT16 answer) {
    for (INT16 button : buttons(style))
        if (button == answer) return true;
    return false;
}

}  // namespace win16

INT16 MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT style) {
    win16::MessageBoxRequest request{text ? text : "", caption ? caption : "Error", style};
    INT16 answer;
    try {
        answer = win16::currentUi()->messageBox(request);
    } catch (...) {
        answer = win16::cancelAnswer(style);
    }
    // The scripted user records a misfit answer in its own failures; any other user's
    // is replaced all the same.
    if (!win16::answerFits(style, answer)) answer = win16::cancelAnswer(style);
    return answer;
}
