// The module definition that the loader reads: name, description, heap, entry
// points, exports by ordinal, the GPIB imports of the second generation and the
// resources composed from the profile.
#include "driver/bus/gpib_binding.h"
#include "driver/core/exports.h"
#include "driver/core/profile.h"
#include "driver/core/startup.h"
#include "driver/profiles/dialog_builder.h"
#include "records/exports.h"

namespace {

constexpr WORD heapSize = 1024;

// Each row ties an entry of the exports namespace to the function that serves it. The pairing is
// made by hand, so a function put beside the wrong entry would be reached under another export's
// identity. The row count is taken from the array, so a new export needs no second edit in this
// file.
const ExportEntry exportTable[] = {
    exportEntry(exports::wep, WEP),
    exportEntry(exports::getTransferCap, GETTRANSFERCAP),
    exportEntry(exports::checkForExternalClock, CHECKFOREXTERNALCLOCK),
    exportEntry(exports::getInstrumentLimits, GETINSTRUMENTLIMITS),
    exportEntry(exports::exportedStub, ___EXPORTEDSTUB),
    exportEntry(exports::checkAmpOffset, CHECKAMPOFFSET),
    exportEntry(exports::getDriverVersion, GETDRIVERVERSION),
    exportEntry(exports::getValidBuses, GETVALIDBUSES),
    exportEntry(exports::noScopeDialogProcedure, NOSCOPEDLGPROC),
    exportEntry(exports::doTheAcquire, DOTHEACQUIRE),
    exportEntry(exports::acquireDialogProcedure, ACQUIREKVXDLGPROC),
    exportEntry(exports::doTheSend, DOTHESEND),
    exportEntry(exports::sendDialogProcedure, SENDKVXDLGPROC),
    exportEntry(exports::doTheReadAsIsf, DOTHEREADASISF),
    exportEntry(exports::doTheSaveAsIsf, DOTHESAVEASISF),
    exportEntry(exports::doTheClockRate, DOTHECLOCKRATE),
    exportEntry(exports::checkClockRate, CHECKCLOCKRATE),
    exportEntry(exports::clockRateDialogProcedure, CLOCKRATEDLGPROC),
    exportEntry(exports::fixClockRateDialogProcedure, FIXCLOCKRATEDLGPROC),
    exportEntry(exports::displayDetail, DISPLAYDETAIL),
    exportEntry(exports::detailDialogProcedure, DETAILDLGPROC),
};

// The resources are composed from the profile on the first call and kept in a function-local
// static, so the returned pointer stays valid and later calls get the same object.
const ModuleResources* moduleResources() {
    static const ModuleResources resources{
        stringTable(),
        {noScopeTemplate(), acquireTemplate(), sendTemplate(), invalidClockRateTemplate(), clockRateTemplate(),
         detailTemplate()},
    };
    return &resources;
}

}  // namespace

// The initializers are positional, so their order must not change. WEP and moduleResources are
// handed over as functions to be called later, whereas gpibImports() and gpibImportCount() run
// while this definition is being initialized.
WIN16_MODULE_DEFINITION = {
    modelProfile.moduleName,
    moduleDescription,
    heapSize,
    moduleStartup,
    WEP,
    exportTable,
    WORD(std::size(exportTable)),
    gpibImports(),
    gpibImportCount(),
    moduleResources,
};
