// Win16 types of exact width, the packing macros and the constants that the
// drivers, the GPIB library and the host share. C++ `long` is 64 bits here, so
// no Win16 type is ever spelled with it.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>

#define WIN16API __attribute__((visibility("default")))

using BYTE = uint8_t;
using WORD = uint16_t;
using UINT = uint16_t;
using INT16 = int16_t;
using WPARAM = uint16_t;
using BOOL = int16_t;
using LONG = int32_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using DWORD = uint32_t;

using HANDLE = uint16_t;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HINSTANCE = HANDLE;
using HMODULE = HANDLE;
using HWND = HANDLE;
using HCURSOR = HANDLE;
using HFILE = int16_t;

using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

// A far entry point as a 32-bit value (see MakeProcInstance).
using FARPROC = DWORD;

static_assert(sizeof(WORD) == 2 && sizeof(UINT) == 2 && sizeof(WPARAM) == 2 && sizeof(BOOL) == 2);
static_assert(sizeof(HANDLE) == 2 && sizeof(HWND) == 2 && sizeof(HFILE) == 2);
static_assert(sizeof(LONG) == 4 && sizeof(LPARAM) == 4 && sizeof(DWORD) == 4 && sizeof(FARPROC) == 4);

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr WORD LOWORD(DWORD v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD v) { return WORD(v >> 16); }
constexpr BYTE LOBYTE(WORD v) { return BYTE(v & 0xFF); }
constexpr BYTE HIBYTE(WORD v) { return BYTE(v >> 8); }
constexpr LONG MAKELONG(WORD low, WORD high) { return LONG(DWORD(low) | (DWORD(high) << 16)); }

// An integer resource id or ordinal travels in a name pointer, as the platform does it.
inline LPCSTR MAKEINTRESOURCE(WORD id) { return reinterpret_cast<LPCSTR>(uintptr_t(id)); }
inline bool IS_INTRESOURCE(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

// Global memory
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Files
constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
constexpr UINT OF_PARSE = 0x0100;
constexpr UINT OF_DELETE = 0x0200;
constexpr UINT OF_CREATE = 0x1000;
constexpr HFILE HFILE_ERROR = -1;
constexpr UINT LREAD_ERROR = 0xFFFF;  // what _lread and _lwrite return on failure

// Messages
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;
constexpr UINT EM_GETSEL = WM_USER + 0;
constexpr UINT EM_SETSEL = WM_USER + 1;
constexpr UINT BM_GETCHECK = WM_USER + 0;
constexpr UINT BM_SETCHECK = WM_USER + 1;

// Notification codes in the high word of a WM_COMMAND lParam
constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;

// Dialog results and ids
constexpr INT16 IDOK = 1;
constexpr INT16 IDCANCEL = 2;
constexpr INT16 IDABORT = 3;
constexpr INT16 IDRETRY = 4;
constexpr INT16 IDIGNORE = 5;
constexpr INT16 IDYES = 6;
constexpr INT16 IDNO = 7;

// Window styles
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_MODALFRAME = 0x0080;

// Button styles (low bits of the style)
constexpr DWORD BS_PUSHBUTTON = 0x00;
constexpr DWORD BS_DEFPUSHBUTTON = 0x01;
constexpr DWORD BS_CHECKBOX = 0x02;
constexpr DWORD BS_AUTOCHECKBOX = 0x03;
constexpr DWORD BS_RADIOBUTTON = 0x04;
constexpr DWORD BS_GROUPBOX = 0x07;
constexpr DWORD BS_AUTORADIOBUTTON = 0x09;
constexpr DWORD BS_TYPEMASK = 0x0F;

// Edit styles
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;

// Static styles
constexpr DWORD SS_LEFT = 0x00;
constexpr DWORD SS_RIGHT = 0x02;
constexpr DWORD SS_BLACKFRAME = 0x07;
constexpr DWORD SS_GRAYFRAME = 0x08;
constexpr DWORD SS_TYPEMASK = 0x0F;

// ShowWindow
constexpr INT16 SW_HIDE = 0;
constexpr INT16 SW_SHOWNORMAL = 1;
constexpr INT16 SW_SHOW = 5;

// Message boxes
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_TASKMODAL = 0x2000;

// Cursors (resource ids of the system cursors)
constexpr WORD IDC_ARROW = 32512;
constexpr WORD IDC_WAIT = 32514;
