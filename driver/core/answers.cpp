// The exports that only answer the host's questions about the driver.
#include <cstring>

#include "driver/core/exports.h"
#include "driver/core/profile.h"
#include "records/records.h"
#include "win16/memory.h"

// The answers are constants: a bus check always gives 1, transfer capability and external clock
// always 0.
INT16 GETVALIDBUSES() { return 1; }
INT16 GETTRANSFERCAP() { return 0; }
INT16 CHECKFOREXTERNALCLOCK() { return 0; }
// Accepts every combination: the ten arguments are unnamed because the answer does not depend on
// them.
INT16 CHECKAMPOFFSET(WORD, WORD, WORD, WORD, WORD, WORD, WORD, WORD, WORD, WORD) { return 1; }
INT16 ___EXPORTEDSTUB() { return 0; }

INT16 GETDRIVERVERSION(HGLOBAL versionText) {
    auto* text = static_cast<char*>(GlobalLock(versionText));
    // The + 1 takes the NUL along. The block's size is not checked here, so the host must supply
    // at least the version's length plus one byte.
    std::memcpy(text, modelProfile.driverVersion, std::strlen(modelProfile.driverVersion) + 1);
    GlobalUnlock(versionText);
    return 1;
}

INT16 GETINSTRUMENTLIMITS(HGLOBAL limits) {
    using namespace instrumentLimits;
    void* block = GlobalLock(limits);
    constantAt0.set(block, 25400.0);
    constantAt8.set(block, 7.968627450980392e-05);
    constantAt16.set(block, 50000.0);
    constantAt24.set(block, -50000.0);
    maxRecordLength.set(block, modelProfile.maxRecordLength);
    constantAt36.set(block, 2);
    // The highest and lowest levels, 127 and -128, span exactly the range of a signed byte.
    highestLevel.set(block, 127);
    lowestLevel.set(block, -128);
    constantAt48.set(block, 8.0);
    constantAt56.set(block, 1);
    constantAt60.set(block, 0);
    GlobalUnlock(limits);
    return 1;
}
