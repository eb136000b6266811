// What a build says of itself through its answering exports and its module.
#include <cstring>
#include <string>

#include "host/driver.h"
#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "records/records.h"
#include "win16/memory.h"
#include "win16/modules.h"

namespace {

// Every value comes from a call into the build; a missing export is an error.
template <class E>
typename E::Signature* requireExport(HINSTANCE driver, const E& declared) {
    // The pointer has the signature that the export's declaration carries, so calls through it are
    // type-checked. The caller has to test for null.
    auto* function = driverExport(driver, declared);
    if (!function) say(std::string("the driver does not export ") + declared.name);
    return function;
}

}  // namespace

bool readDriverInfo(HINSTANCE driver, DriverInfo& info) {
    // All five exports are looked up before the test, so one run names each that is missing, and
    // nothing in the build is called unless all are there.
    auto getDriverVersion = requireExport(driver, exports::getDriverVersion);
    auto getValidBuses = requireExport(driver, exports::getValidBuses);
    auto getTransferCap = requireExport(driver, exports::getTransferCap);
    auto checkForExternalClock = requireExport(driver, exports::checkForExternalClock);
    auto getInstrumentLimits = requireExport(driver, exports::getInstrumentLimits);
    if (!getDriverVersion || !getValidBuses || !getTransferCap || !checkForExternalClock || !getInstrumentLimits)
        return false;

    // GHND gives zeroed, movable blocks: bytes that the build leaves unwritten read as 0, and the
    // contents are reached through GlobalLock.
    HGLOBAL version = GlobalAlloc(GHND, versionBlock::size);
    HGLOBAL limits = GlobalAlloc(GHND, instrumentLimits::size);
    if (!version || !limits) {
        say("out of memory");
        GlobalFree(version);
        GlobalFree(limits);
        return false;
    }
    getDriverVersion(version);
    getInstrumentLimits(limits);

    auto module = win16::moduleInfo(driver);
    info.module = module->moduleName;
    info.description = module->description;
    info.file = module->fileName;
    const char* text = static_cast<const char*>(GlobalLock(version));
    // The length is bounded by the block, so a text that fills it without a closing zero is not
    // read past its end.
    info.version.assign(text, strnlen(text, versionBlock::size));
    GlobalUnlock(version);
    info.validBuses = getValidBuses();
    info.transferCap = getTransferCap();
    info.externalClock = checkForExternalClock();
    // Copied into the info's own array, which has the block's size, so the limits remain after the
    // block is freed below.
    std::memcpy(info.limits.data(), GlobalLock(limits), instrumentLimits::size);
    GlobalUnlock(limits);

    GlobalFree(version);
    GlobalFree(limits);
    return true;
}

// The three int answers become the long long alternative of InfoValue, because the variant does
// not accept the narrowing from int to double.
NamedValues namedAnswers(const DriverInfo& info) {
    return {{"module", info.module},
            {"description", info.description},
            {"file", info.file},
            {"driver version", info.version},
            {"valid buses", info.validBuses},
            {"transfer capability", info.transferCap},
            {"external clock", info.externalClock}};
}

// Reads the fields out of the raw block that readDriverInfo copied. The casts fix long long as the
// alternative for those values; the others go in with the type their field's get() returns.
NamedValues namedLimits(const DriverInfo& info) {
    using namespace instrumentLimits;
    const BYTE* block = info.limits.data();
    return {{"limit at 0", constantAt0.get(block)},
            {"limit at 8", constantAt8.get(block)},
            {"limit at 16", constantAt16.get(block)},
            {"limit at 24", constantAt24.get(block)},
            {"max record length", (long long)maxRecordLength.get(block)},
            {"limit at 36", (long long)constantAt36.get(block)},
            {"highest level", (long long)highestLevel.get(block)},
            {"lowest level", (long long)lowestLevel.get(block)},
            {"limit at 48", constantAt48.get(block)},
            {"limit at 56", (long long)constantAt56.get(block)},
            {"limit at 60", (long long)constantAt60.get(block)}};
}

// Works on its own copy, so the caller's name stays as it was. Only blanks are replaced; other
// characters are kept.
std::string keyOf(std::string name) {
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}
