// Modal dialogs from templates, dialog item calls, message boxes, the cursor and a
// top-level window for the host. The dialog manager's rules are those of the
// platform: a click focuses the control before BN_CLICKED; plain radio buttons and
// check boxes do not check themselves, automatic ones do; SetFocus sends
// EN_KILLFOCUS and EN_SETFOCUS at once; SetDlgItemText on an edit sends EN_CHANGE;
// Enter sends the default push button's id (IDOK when there is none); Escape and
// closing send IDCANCEL. Who acts on a dialog is the user-interface seam (ui.h).
#pragma once

#include <functional>

#include "win16/types.h"

using DLGPROC = BOOL (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the template of the instance's module modally; the EndDialog result, or -1
// when the template is missing.
WIN16API INT16 DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure);
WIN16API void EndDialog(HWND dialog, INT16 result);

WIN16API HWND GetDlgItem(HWND dialog, INT16 id);
WIN16API INT16 GetDlgCtrlID(HWND control);
WIN16API void SetDlgItemText(HWND dialog, INT16 id, LPCSTR text);
WIN16API INT16 GetDlgItemText(HWND dialog, INT16 id, LPSTR buffer, INT16 bufferMax);
WIN16API void CheckDlgButton(HWND dialog, INT16 id, UINT check);
WIN16API void CheckRadioButton(HWND dialog, INT16 firstId, INT16 lastId, INT16 checkId);
WIN16API UINT IsDlgButtonChecked(HWND dialog, INT16 id);
WIN16API LRESULT SendDlgItemMessage(HWND dialog, INT16 id, UINT message, WPARAM wParam, LPARAM lParam);

WIN16API void SetWindowText(HWND window, LPCSTR text);
WIN16API INT16 GetWindowText(HWND window, LPSTR buffer, INT16 bufferMax);
// Returns whether the window was disabled before.
WIN16API BOOL EnableWindow(HWND window, BOOL enable);
// Returns whether the window was visible before.
WIN16API BOOL ShowWindow(HWND window, INT16 command);
WIN16API BOOL IsWindow(HWND window);
WIN16API BOOL IsWindowEnabled(HWND window);
WIN16API BOOL IsWindowVisible(HWND window);
// Returns the window that had the focus.
WIN16API HWND SetFocus(HWND window);
WIN16API HWND GetFocus();
WIN16API BOOL DestroyWindow(HWND window);

WIN16API INT16 MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

WIN16API HCURSOR LoadCursor(HINSTANCE instance, LPCSTR cursorName);
// Returns the cursor shown before.
WIN16API HCURSOR SetCursor(HCURSOR cursor);

namespace win16 {

// A top-level window for the host to pass as owner.
WIN16API HWND createMainWindow(const char* title);
WIN16API HCURSOR currentCursor();
// Called with the new cursor whenever SetCursor changes it; nullptr for nobody.
WIN16API void setCursorListener(std::function<void(HCURSOR cursor)> listener);
// Fault switch: every DialogBox returns -1 while it is set.
WIN16API void setDialogBoxFails(bool fails);
// Windows that exist (main windows, dialogs and their controls), so that a test can
// prove that a dialog left none behind.
WIN16API std::size_t windowCount();

}  // namespace win16
