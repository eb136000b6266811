/*
 * Allocates global memory and, on failure, shows the out-of-memory message before returning 0,
 * which callers must still test for.
 */
#include "driver/core/memory_guard.h"

#include "driver/core/error_box.h"
#include "driver/core/messages.h"
#include "win16/memory.h"

HGLOBAL guardedAlloc(HWND owner, HINSTANCE instance, DWORD bytes) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!handle) errorBox(instance, owner, messages::outOfMemory, nullptr, MB_OK | MB_ICONSTOP);
    return handle;
}
