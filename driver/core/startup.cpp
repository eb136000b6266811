// Load and unload of the module. The C++ run-time start-up, which the first
// generation ran itself, is done by the dynamic loader for every build.
#include "driver/core/exports.h"
#include "driver/core/startup.h"
#include "win16/modules.h"

namespace {

BOOL LibMain(HINSTANCE, WORD dataSegment, WORD heapSize, LPSTR) {
    // With a local heap the data segment may move between calls.
    if (heapSize != 0) UnlockData(dataSegment);
    return 1;
}

}  // namespace

BOOL moduleStartup(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR commandLine) {
    if (heapSize != 0 && !LocalInit(dataSegment, 0, heapSize)) return 0;
    return LibMain(instance, dataSegment, heapSize, commandLine);
}

// Releases nothing: the module's state goes with its unload.
INT16 WEP(INT16) { return 1; }
