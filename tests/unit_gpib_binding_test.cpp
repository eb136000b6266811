// The first generation's binding (this program links the kvx910 build's objects):
// the library is loaded on first use, a missing library fails every operation with
// the error status, and a board the library does not know lets it unload.
#include <filesystem>

#include "driver/bus/gpib_binding.h"
#include "kit/kit.h"

namespace {

bool gpibLoaded() {
    for (HINSTANCE module : win16::loadedModules())
        if (win16::moduleInfo(module)->moduleName == "GPIB") return true;
    return false;
}

class FirstGenerationBinding : public ::testing::Test {
protected:
    void TearDown() override {
        win16::setLibrarySearchPath({KVX_LIBRARY_DIR});
        // Leave the library unloaded for the next test.
        if (gpibLoaded()) findBoard("GPIB9");
        EXPECT_FALSE(gpibLoaded());
    }
};

TEST_F(FirstGenerationBinding, AMissingLibraryFailsEveryOperationAndIsTriedAgain) {
    win16::setLibrarySearchPath({::testing::TempDir()});
    EXPECT_EQ(findBoard("GPIB0"), -1);
    EXPECT_EQ(statusWord(), gpibError);
    EXPECT_EQ(errorCode(), 0);
    EXPECT_EQ(shortCount(), 0);
    EXPECT_EQ(byteCount(), 0u);

    // The next operation tries to load it again: found now, it answers.
    win16::setLibrarySearchPath({KVX_LIBRARY_DIR});
    const BYTE unlisten = 63;
    sendCommandBytes(0, &unlisten, 1);
    EXPECT_TRUE(gpibLoaded());
}

TEST_F(FirstGenerationBinding, AnUnknownBoardUnloadsTheLibraryAndTheNextCallLoadsItAgain) {
    INT16 descriptor = findBoard("GPIB0");
    EXPECT_GE(descriptor, 0);
    EXPECT_FALSE(lastCallFailed());
    EXPECT_TRUE(gpibLoaded());

    EXPECT_EQ(findBoard("GPIB7"), -1);
    EXPECT_FALSE(gpibLoaded());

    EXPECT_EQ(findBoard("GPIB0"), descriptor);
    EXPECT_TRUE(gpibLoaded());
}

TEST(Generations, OnlyABuildThatImportsGpibNeedsItToLoad) {
    namespace fs = std::filesystem;
    fs::path alone = fs::path(::testing::TempDir()) / "kvx920-alone";
    fs::create_directories(alone);
    for (const char* file : {"kvx920.so", "kvx910.so"})
        fs::copy_file(fs::path(KVX_LIBRARY_DIR) / file, alone / file, fs::copy_options::overwrite_existing);
    win16::setLibrarySearchPath({alone.string()});
    HINSTANCE result = LoadLibrary("kvx920.so");
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(win16::loadedModules().empty());
    // The first generation loads the library on first use, so it loads without it.
    HINSTANCE firstGeneration = LoadLibrary("kvx910.so");
    EXPECT_GE(firstGeneration, 32);
    if (firstGeneration >= 32) FreeLibrary(firstGeneration);
    win16::setLibrarySearchPath({KVX_LIBRARY_DIR});

    kit::LoadedBuild bound("kvx920");
    EXPECT_GE(bound.instance, 32);
    EXPECT_TRUE(gpibLoaded());
}

}  // namespace
