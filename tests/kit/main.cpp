// Every test program runs under this main: the platform's misuse record must stay
// empty over the whole program, and no test may leave a user-interface in charge.
#include <gtest/gtest.h>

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

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    win16::setLibrarySearchPath({KVX_LIBRARY_DIR});
    ::testing::UnitTest::GetInstance()->listeners().Append(new MisuseStaysEmpty);
    return RUN_ALL_TESTS();
}
