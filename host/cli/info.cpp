// kvx info: the answering exports of a build and its module's own description.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/cli/flows.h"
#include "host/cli/options.h"
#include "host/driver.h"
#include "records/records.h"
#include "win16/memory.h"

namespace {

// Every value comes from a call into the build; a missing export is an error.
template <class E>
typename E::Signature* requireExport(HINSTANCE driver, const E& declared) {
    auto* function = driverExport(driver, declared);
    if (!function) std::fprintf(stderr, "kvx: the driver does not export %s\n", declared.name);
    return function;
}

void printLimits(const void* block) {
    using namespace instrumentLimits;
    std::printf("limit at 0: %.10g\n", constantAt0.get(block));
    std::printf("limit at 8: %.10g\n", constantAt8.get(block));
    std::printf("limit at 16: %.10g\n", constantAt16.get(block));
    std::printf("limit at 24: %.10g\n", constantAt24.get(block));
    std::printf("max record length: %" PRIu32 "\n", maxRecordLength.get(block));
    std::printf("limit at 36: %" PRIu32 "\n", constantAt36.get(block));
    std::printf("highest level: %" PRId32 "\n", highestLevel.get(block));
    std::printf("lowest level: %" PRId32 "\n", lowestLevel.get(block));
    std::printf("limit at 48: %.10g\n", constantAt48.get(block));
    std::printf("limit at 56: %" PRIu32 "\n", constantAt56.get(block));
    std::printf("limit at 60: %u\n", unsigned(constantAt60.get(block)));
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
        std::fprintf(stderr, "kvx: out of memory\n");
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

namespace {

int printInfo(HINSTANCE driver) {
    DriverInfo info;
    if (!readDriverInfo(driver, info)) return exitFailure;
    std::printf("module: %s\n", info.module.c_str());
    std::printf("description: \"%s\"\n", info.description.c_str());
    std::printf("file: %s\n", info.file.c_str());
    std::printf("driver version: \"%s\"\n", info.version.c_str());
    std::printf("valid buses: %d\n", info.validBuses);
    std::printf("transfer capability: %d\n", info.transferCap);
    std::printf("external clock: %d\n", info.externalClock);
    printLimits(info.limits.data());
    return exitSuccess;
}

}  // namespace

int runInfo(const GlobalOptions& options) {
    std::string file = options.driverPath.empty() ? driverFileName(options.model) : options.driverPath;
    HINSTANCE driver = loadDriver(file);
    if (driver < 32) {
        std::fprintf(stderr, "kvx: cannot load %s: %s\n", file.c_str(), loadErrorText(driver).c_str());
        return exitFailure;
    }
    int status = printInfo(driver);
    FreeLibrary(driver);
    return status;
}
