// DOTHESAVEASISF of a host waveform without risk to the file already at the path:
// the driver writes a fresh temporary file beside it, which replaces the file only
// when the driver says the save is complete.
#pragma once

#include <string>

#include "win16/types.h"

// True when the waveform is saved at `file`. On failure `error` says why, or is ""
// when the driver has said it in its own message box (which names `file`, never the
// temporary file); the file at the path is then as it was and no temporary file is left.
bool saveIsfAside(HINSTANCE driver, HWND window, HGLOBAL waveform, const std::string& file, std::string& error);

// A movable global block holding the text with its NUL, as the file exports take a
// path; 0 when there is no memory for it.
HGLOBAL textBlock(const std::string& text);
