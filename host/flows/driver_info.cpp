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
    auto* function = driverExport(driver, declared);
    if (!function) say(std::string("the driver does not export ") + declared.name);
    return function;
}

}  // namespace

bool readDriverInfo(HINSTANCE driver, DriverInfo& info) {
    auto getDriverVersion = requireExport(driver, exports::getDriverVersion);
    auto getValidBuses = requireExport(driver, exports::getValidBuses);
    auto getTransferCap = requireExport(driver, exports::getTransferCap);
    auto checkForExternalClock = requireExport(driver, exports::checkForExternalClock);
    auto getInstrumentLimits = requireExport(driver, exports::getInstrumentLimits);
    if (!getDriverVersion || !getValidBuses || !getTransferCap || !checkForExternalClock || !getInstrumentLimits)
        return false;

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
    info.version.assign(text, strnlen(text, versionBlock::size));
    GlobalUnlock(version);
    info.validBuses = getValidBuses();
    info.transferCap = getTransferCap();
    info.externalClock = checkForExternalClock();
    std::memcpy(info.limits.data(), GlobalLock(limits), instrumentLimits::size);
    GlobalUnlock(limits);

    GlobalFree(version);
    GlobalFree(limits);
    return true;
}
