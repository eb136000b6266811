// The driver's exports, defined across the subsystems and listed in the module
// definition (module.cpp).
#pragma once

#include "win16/types.h"

// Serves twice in the module definition: as a row of the export table and as an entry of its own.
INT16 WEP(INT16 exitCode);
INT16 GETTRANSFERCAP();
INT16 CHECKFOREXTERNALCLOCK();
INT16 GETINSTRUMENTLIMITS(HGLOBAL limits);
INT16 ___EXPORTEDSTUB();
INT16 CHECKAMPOFFSET(WORD, WORD, WORD, WORD, WORD, WORD, WORD, WORD, WORD, WORD);
INT16 GETDRIVERVERSION(HGLOBAL versionText);
INT16 GETVALIDBUSES();
DWORD DOTHEACQUIRE(HWND owner, HINSTANCE instance, HGLOBAL instrument, WORD, WORD, HGLOBAL currentWaveform,
                   HGLOBAL firstWaveform, HGLOBAL servicesTable);
BOOL ACQUIREKVXDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT16 DOTHESEND(HWND owner, HINSTANCE instance, HGLOBAL instrument, HGLOBAL info, HGLOBAL waveform,
                HGLOBAL servicesTable);
BOOL SENDKVXDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL NOSCOPEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
HGLOBAL DOTHEREADASISF(HWND owner, HINSTANCE instance, WORD, WORD, HGLOBAL target, WORD, HGLOBAL fileName,
                       HGLOBAL servicesTable);
INT16 DOTHESAVEASISF(HWND owner, HINSTANCE instance, WORD, HGLOBAL info, HGLOBAL waveform, HGLOBAL fileName, WORD);
// Returns 1 when the dialog ended with an accepted interval and 0 on Cancel. The record is written
// back and its rate flag cleared in both cases.
INT16 DOTHECLOCKRATE(HWND owner, HINSTANCE instance, WORD, HGLOBAL waveform, HGLOBAL servicesTable);
// Returns 1 when a runnable interval was written. On 0 the record holds -1.0 as its interval, with
// a negative time per division to match. Only the low byte of silent counts.
INT16 CHECKCLOCKRATE(HWND owner, HINSTANCE instance, WORD, HGLOBAL waveform, WORD silent, HGLOBAL servicesTable);
// Starts from clockState.workingInterval, which must be loaded before the dialog opens. It answers
// FALSE to WM_INITDIALOG so that Windows keeps the focus it set itself.
BOOL CLOCKRATEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Ends with -1 on Cancel or 650 on Accept Slower; clockCheck tests only for a negative answer.
BOOL FIXCLOCKRATEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT16 DISPLAYDETAIL(HWND owner, HINSTANCE instance, HGLOBAL waveform, HGLOBAL servicesTable);
BOOL DETAILDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
