// Every message the driver shows: a string-table entry, captioned "Error E" + id,
// task-modal, without an owner window.
#pragma once

#include <cstddef>

#include "win16/types.h"

// The message box's button result. `text` replaces the first "%s" of the message.
INT16 errorBox(HINSTANCE instance, HWND owner, WORD id, const char* text, UINT style);

// Replaces the first "%s" of the NUL-terminated message in a buffer of `capacity`
// bytes by `text`; what does not fit is cut at the end of the buffer.
void substituteText(char* message, std::size_t capacity, const char* text);
