// The loader: modules known by file, counted uses, exports by ordinal and name,
// start-up with and without a local heap, builds that keep their state to
// themselves, and procedure instances checked against their signature.
#include <dlfcn.h>

#include <fstream>
#include <sstream>

#include "kit/kit.h"
#include "records/exports.h"

namespace {

using CountSignature = LONG();

// The kernel's list of mappings is asked, not the loader, so a library the loader has forgotten
// but not unmapped is still found. The slash in front keeps a longer name with the same ending
// from matching.
bool mapped(const std::string& fileName) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find("/" + fileName) != std::string::npos;
}

// The export is looked up anew on each call, so a count comes from the module as it is loaded now.
// An export that does not resolve gives -1, which no test expects.
LONG count(HINSTANCE module) {
    auto* function = win16::procFromInstance<CountSignature>(GetProcAddress(module, MAKEINTRESOURCE(1)));
    return function ? function() : -1;
}

TEST(Modules, TwoCopiesOfOneSourceKeepTheirOwnGlobals) {
    HINSTANCE a = LoadLibrary("counter_a.so");
    HINSTANCE b = LoadLibrary("counter_b.so");
    ASSERT_GE(a, 32);
    ASSERT_GE(b, 32);
    ASSERT_NE(a, b);
    EXPECT_EQ(count(a), 101);
    EXPECT_EQ(count(a), 102);
    // Shared globals would give 103 here, since the two calls on the other copy have already
    // counted to 102.
    EXPECT_EQ(count(b), 101);
    FreeLibrary(a);
    FreeLibrary(b);
}

TEST(Modules, AFreedModuleIsUnloadedAndStartsAfreshWhenLoadedAgain) {
    HINSTANCE first = LoadLibrary("counter_a.so");
    ASSERT_GE(first, 32);
    EXPECT_EQ(count(first), 101);
    FreeLibrary(first);
    // A library that stayed mapped would keep its globals, and the count after the second load
    // would go on at 102 instead of 101.
    EXPECT_FALSE(mapped("counter_a.so"));

    HINSTANCE again = LoadLibrary("counter_a.so");
    ASSERT_GE(again, 32);
    EXPECT_EQ(count(again), 101);
    FreeLibrary(again);
}

TEST(Modules, LoadingALoadedFileCountsAUseAndReturnsItsHandle) {
    HINSTANCE first = LoadLibrary("kvx910.so");
    // A bare name found on the search path and a full path lead to the same file, so one module
    // has two uses and stays mapped until the second FreeLibrary.
    HINSTANCE second = LoadLibrary((std::string(KVX_LIBRARY_DIR) + "/kvx910.so").c_str());
    ASSERT_GE(first, 32);
    EXPECT_EQ(second, first);
    EXPECT_EQ(GetModuleUsage(first), 2);
    FreeLibrary(second);
    EXPECT_EQ(GetModuleUsage(first), 1);
    EXPECT_TRUE(mapped("kvx910.so"));
    FreeLibrary(first);
    EXPECT_FALSE(mapped("kvx910.so"));
}

TEST(Modules, BuildsSharingAModuleNameAreKnownByTheirFiles) {
    kit::LoadedBuild kvx920("kvx920");
    kit::LoadedBuild kvx950("kvx950");
    ASSERT_GE(kvx920.instance, 32);
    ASSERT_GE(kvx950.instance, 32);
    EXPECT_NE(kvx920.instance, kvx950.instance);
    // Both builds call themselves WDSOKVX. A loader that matched by module name would return the
    // kvx920 for the second load.
    EXPECT_EQ(win16::moduleInfo(kvx920.instance)->moduleName, "WDSOKVX");
    EXPECT_EQ(win16::moduleInfo(kvx950.instance)->moduleName, "WDSOKVX");
    char file[256];
    ASSERT_GT(GetModuleFileName(kvx950.instance, file, sizeof file), 0);
    EXPECT_NE(std::string(file).find("kvx950.so"), std::string::npos);
}

TEST(Modules, LoadErrorsAreBelow32) {
    // As in Windows, a result below 32 is an error code and not a handle: 2 means the file was not
    // found, 11 that it is no valid module.
    EXPECT_EQ(LoadLibrary("no-such-module.so"), 2);
    std::string notAModule = ::testing::TempDir() + "not-a-module.so";
    std::ofstream(notAModule) << "text, not a shared library";
    EXPECT_EQ(LoadLibrary(notAModule.c_str()), 11);
    // A shared library without a module definition is no module either.
    EXPECT_EQ(LoadLibrary((std::string(KVX_LIBRARY_DIR) + "/libwin16.so").c_str()), 11);
}

TEST(Modules, TheSearchPathDecidesWhatCanBeFound) {
    win16::setLibrarySearchPath({::testing::TempDir()});
    EXPECT_EQ(LoadLibrary("kvx910.so"), 2);
    // The search path holds for the whole process, so it must be set back here or later tests
    // would not find the builds.
    win16::setLibrarySearchPath({KVX_LIBRARY_DIR});
    kit::LoadedBuild found("kvx910");
    EXPECT_GE(found.instance, 32);
}

TEST(Modules, ExportsAreFoundByOrdinalAndByName) {
    kit::LoadedBuild build("kvx910");
    ASSERT_GE(build.instance, 32);
    FARPROC byOrdinal = GetProcAddress(build.instance, MAKEINTRESOURCE(exports::getDriverVersion.ordinal));
    EXPECT_NE(byOrdinal, 0u);
    EXPECT_EQ(GetProcAddress(build.instance, "GETDRIVERVERSION"), byOrdinal);
    EXPECT_EQ(GetProcAddress(build.instance, MAKEINTRESOURCE(99)), 0u);
    EXPECT_EQ(GetProcAddress(build.instance, "NOSUCHEXPORT"), 0u);
}

TEST(Modules, ZeroHeapSizeSkipsTheLocalHeapAndTheDataUnlock) {
    struct Case {
        std::optional<WORD> heapSize;
        int localInits;
        int unlocks;
    };
    // No override gives one local heap and one data unlock; a heap size of 0 gives neither.
    for (const Case& c : {Case{std::nullopt, 1, 1}, Case{0, 0, 0}}) {
        win16::setHeapSizeOverride(c.heapSize);
        // The counters run on over all loads of the process, so the test compares differences.
        int localInitsBefore = win16::localInitCount();
        int unlocksBefore = win16::unlockDataCount();
        HINSTANCE build = LoadLibrary("kvx950.so");
        // The override is taken back before the first check that can end the test; otherwise a
        // failed load would leave it set for the tests that follow.
        win16::setHeapSizeOverride(std::nullopt);
        ASSERT_GE(build, 32);
        EXPECT_EQ(win16::localInitCount() - localInitsBefore, c.localInits);
        EXPECT_EQ(win16::unlockDataCount() - unlocksBefore, c.unlocks);
        FreeLibrary(build);
    }
}

TEST(Modules, AFailedLocalHeapFailsTheLoadAndLeavesNothingLoaded) {
    win16::setLocalInitFails(true);
    HINSTANCE result = LoadLibrary("kvx270.so");
    win16::setLocalInitFails(false);
    EXPECT_EQ(result, 20);
    // This looks at all modules of the process, so it also fails when an earlier test has not
    // freed what it loaded.
    EXPECT_TRUE(win16::loadedModules().empty());
    EXPECT_FALSE(mapped("kvx270.so"));
}

LONG addOne(LONG value) { return value + 1; }

TEST(Modules, AProcedureInstanceResolvesOnlyWithItsOwnSignature) {
    FARPROC proc = MakeProcInstance(addOne, 0);
    EXPECT_NE(proc, 0u);
    auto* function = win16::procFromInstance<LONG(LONG)>(proc);
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(41), 42);

    // The arguments match and only the return type differs, yet the instance must not resolve.
    // This and the use after FreeProcInstance below make the two misuses counted.
    EXPECT_EQ(win16::procFromInstance<WORD(LONG)>(proc), nullptr);
    FreeProcInstance(proc);
    EXPECT_EQ(win16::procFromInstance<LONG(LONG)>(proc), nullptr);
    EXPECT_EQ(win16::misuseRecord().size(), 2u);
    win16::clearMisuseRecord();
}

// A resolved instance is remembered with the caller's signature; the unload still
// makes the old value unknown, and the module loaded again resolves afresh.
TEST(Modules, AnUnloadedModulesProcedureInstanceIsUnknownEvenAfterItResolved) {
    HINSTANCE first = LoadLibrary("counter_a.so");
    ASSERT_GE(first, 32);
    // The value is kept by hand because count() looks the export up for itself and would never use
    // an outdated one.
    FARPROC old = GetProcAddress(first, MAKEINTRESOURCE(1));
    EXPECT_EQ(count(first), 101);
    EXPECT_EQ(count(first), 102);
    // A wrong signature is refused even after the right one has resolved, so what is remembered
    // does not replace the check. It is the first misuse; the old value after the unload is the
    // second.
    EXPECT_EQ(win16::procFromInstance<WORD(LONG)>(old), nullptr);
    FreeLibrary(first);
    EXPECT_EQ(win16::procFromInstance<CountSignature>(old), nullptr);
    EXPECT_EQ(win16::misuseRecord().size(), 2u);
    win16::clearMisuseRecord();

    HINSTANCE again = LoadLibrary("counter_a.so");
    ASSERT_GE(again, 32);
    // Were the old value given out again, a caller that still held it would reach the reloaded
    // module unnoticed.
    EXPECT_NE(GetProcAddress(again, MAKEINTRESOURCE(1)), old);
    EXPECT_EQ(count(again), 101);
    EXPECT_EQ(win16::procFromInstance<CountSignature>(old), nullptr);
    // Only the last lookup counts here, because the record was cleared after the first half.
    EXPECT_EQ(win16::misuseRecord().size(), 1u);
    win16::clearMisuseRecord();
    FreeLibrary(again);
}

TEST(Modules, ArgumentBytesCountFarPointersAsFourBytes) {
    // HWND takes 2 bytes and the far pointers and the LONG 4 each, 14 in all, whatever size a
    // pointer has on the host. The static_asserts already fail at compile time.
    static_assert(win16ArgumentBytes<INT16(HWND, LPCSTR, double*, LONG)> == 2 + 4 + 4 + 4);
    static_assert(exports::checkAmpOffset.argumentBytes == 20);
    static_assert(exports::doTheAcquire.argumentBytes == 16);
    EXPECT_EQ(win16ArgumentBytes<DialogProcedure>, 10);
}

}  // namespace
