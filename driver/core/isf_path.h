// The file path that the host hands the ISF exports in a text block.
#pragma once

#include "win16/types.h"

// Both ISF exports keep the path in a copy of this size, its NUL included.
constexpr DWORD isfPathLength = 160;

// Copies the path into `path` (isfPathLength bytes), cut to fit and NUL-terminated;
// false when the whole path did not fit or the block holds no NUL.
bool copyIsfPath(HGLOBAL fileName, char* path);
