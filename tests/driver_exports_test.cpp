// Every build exports the host's 21 ordinals under its module name, each with the
// argument bytes the host declares for it.
#include <dlfcn.h>

#include <map>

#include "kit/kit.h"
#include "records/exports.h"

namespace {

// Builds one table from the host's declarations and holds two views of a build against it: what
// GetProcAddress finds by ordinal and by name, and what the module definition in the shared
// library lists. The first view shows that the host's lookups succeed, the second that there are
// no extra exports and that the argument bytes agree. The build has to be loaded before the second
// view, which looks for a library already in the process.
struct Declared {
    const char* name;
    WORD argumentBytes;
};

template <class... E>
std::map<WORD, Declared> declared(const E&... each) {
    // The map keeps one entry per ordinal, so two declarations sharing an ordinal would leave 20
    // entries and fail the size check in the test.
    return {{E::ordinal, {each.name, E::argumentBytes}}...};
}

const std::map<WORD, Declared> hostExports = declared(
    exports::doTheClockRate, exports::wep, exports::getTransferCap, exports::checkForExternalClock,
    exports::getInstrumentLimits, exports::doTheSend, exports::doTheReadAsIsf, exports::doTheSaveAsIsf,
    exports::doTheAcquire, exports::exportedStub, exports::checkAmpOffset, exports::acquireDialogProcedure,
    exports::clockRateDialogProcedure, exports::sendDialogProcedure, exports::checkClockRate,
    exports::fixClockRateDialogProcedure, exports::getDriverVersion, exports::displayDetail,
    exports::noScopeDialogProcedure, exports::getValidBuses, exports::detailDialogProcedure);

class EveryBuildExports : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryBuildExports, AllTwentyOneOrdinalsWithTheirArgumentBytes) {
    kit::LoadedBuild build(GetParam());
    // Win16 module loading reports errors as values below 32, so a real instance handle is 32 or
    // more.
    ASSERT_GE(build.instance, 32);
    ASSERT_EQ(hostExports.size(), 21u);
    for (const auto& [ordinal, export_] : hostExports) {
        FARPROC byOrdinal = GetProcAddress(build.instance, MAKEINTRESOURCE(ordinal));
        EXPECT_NE(byOrdinal, 0u) << export_.name;
        EXPECT_EQ(GetProcAddress(build.instance, export_.name), byOrdinal) << export_.name;
    }
    // The module definition itself, as the loader read it.
    void* library = dlopen((std::string(KVX_LIBRARY_DIR) + "/" + GetParam() + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD yields null unless the library is already resident, so this inspects the copy
    // that LoadedBuild brought in, not a second one.
    ASSERT_NE(library, nullptr);
    const auto* definition = static_cast<const ModuleDefinition*>(dlsym(library, WIN16_MODULE_DEFINITION_SYMBOL));
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->exportCount, 21);
    for (WORD i = 0; i < definition->exportCount; ++i) {
        const ExportEntry& entry = definition->exports[i];
        auto found = hostExports.find(entry.ordinal);
        // An export the host does not know stops the test here, before the iterator is
        // dereferenced.
        ASSERT_NE(found, hostExports.end()) << entry.name;
        EXPECT_STREQ(entry.name, found->second.name);
        EXPECT_EQ(entry.argumentBytes, found->second.argumentBytes) << entry.name;
    }
    dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(Builds, EveryBuildExports, ::testing::ValuesIn(kit::allModels),
                         [](const auto& info) { return info.param; });

}  // namespace
