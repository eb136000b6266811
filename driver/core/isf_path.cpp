#include "driver/core/isf_path.h"

#include <algorithm>
#include <cstring>

#include "win16/memory.h"

bool copyIsfPath(HGLOBAL fileName, char* path) {
    const char* text = static_cast<const char*>(GlobalLock(fileName));
    // Never read past the block, which the host need not have terminated.
    const DWORD limit = std::min(GlobalSize(fileName), isfPathLength);
    const std::size_t length = text ? strnlen(text, limit) : 0;
    const bool whole = text && length < limit;
    const std::size_t kept = std::min<std::size_t>(length, isfPathLength - 1);
    if (kept) std::memcpy(path, text, kept);
    path[kept] = '\0';
    GlobalUnlock(fileName);
    return whole;
}
