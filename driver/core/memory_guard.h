// Movable, zero-filled global memory that reports its own failure (message 300).
#pragma once

#include "win16/types.h"

HGLOBAL guardedAlloc(HWND owner, HINSTANCE instance, DWORD bytes);
