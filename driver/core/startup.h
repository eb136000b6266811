#pragma once

#include "win16/types.h"

// The module's entry point: the local heap when there is one, then LibMain.
BOOL moduleStartup(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR commandLine);
