// Every test program runs under this main: the platform's misuse record must stay
// empty over the whole program, and no test may leave a user-interface in charge.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/command_kit.h"
#include "sim/backend.h"
#include "win16/windows.h"

namespace {

class MisuseStaysEmpty : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        auto record = win16::misuseRecord();
        if (record.empty()) return;
        std::string all;
        for (auto& entry : record) all += "\n  " + entry;
        ADD_FAILURE() << info.name() << " left platform misuse:" << all;
        win16::clearMisuseRecord();
    }
};

// The folder where the test's kvx runs remembered their instruments goes with it,
// and that of the runs in a suite's set-up, outside any test, with the suite.
class StateFolderGoes : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override { removeStateOf(&info); }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { removeStateOf(nullptr); }
    static void removeStateOf(const ::testing::TestInfo* test) {
        std::error_code ignored;
        std::filesystem::remove_all(kit::testScratchName("state", test), ignored);
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    win16::setLibrarySearchPath({KVX_LIBRARY_DIR});
    // The simulated bus is a backend of the GPIB library for every test.
    sim::registerBackend();
    ::testing::UnitTest::GetInstance()->listeners().Append(new MisuseStaysEmpty);
    ::testing::UnitTest::GetInstance()->listeners().Append(new StateFolderGoes);
    return RUN_ALL_TESTS();
}
