// A test with a folder of its own under the test temporary folder, empty at the
// start and gone at the end.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kit {

// The whole of a file, "" when there is none.
inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("kvx-" + std::string(test->test_suite_name()) + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string file(const std::string& name) const { return (folder / name).string(); }
    // A character device to refuse writing to: a node of the test's own (the null
    // device's numbers) where the test may make one, so that a regression replaces
    // no device of the machine; else /dev/null, which such a user cannot replace.
    std::string deviceNode() const {
        const std::string node = file("null-device");
        if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return node;
        return "/dev/null";
    }

    std::filesystem::path folder;
};

}  // namespace kit
