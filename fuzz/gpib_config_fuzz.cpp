// The GPIB configuration's text, as any file that KVX_GPIB_CONFIG may name. Besides
// the sanitizers' own reports: an error names its line and holds no raw control
// byte, and what was taken, written back as a configuration, reads back the same.
// Backends connect or load their library only on first use, so configuring one
// reaches no network and loads no library.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gpib/boards.h"
#include "gpib/config.h"
#include "sim/backend.h"

namespace {

void check(bool holds, const char* what, const std::string& detail) {
    if (holds) return;
    std::fprintf(stderr, "gpib config fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

bool printable(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

std::string setupTexts() {
    std::string texts;
    for (int board = 0; board < gpib::boardCount; ++board) texts += gpib::boardSetupText(board) + "\n";
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::registerBackend();
    gpib::configure("");
    std::string error = gpib::configure(text);
    check(printable(error), "a raw control byte in the error", error);
    if (!error.empty()) {
        check(error.rfind("line ", 0) == 0, "an error without its line", error);
        return 0;
    }
    // What was taken, written back as a configuration, gives the same boards.
    const std::string taken = setupTexts();
    std::string again;
    for (int board = 0; board < gpib::boardCount; ++board) {
        std::string setup = gpib::boardSetupText(board);
        if (!setup.empty()) again += "GPIB" + std::to_string(board) + " " + setup + "\n";
    }
    error = gpib::configure(again);
    check(error.empty(), "the configuration taken does not read back", error);
    check(setupTexts() == taken, "the configuration taken reads back otherwise", again);
    return 0;
}
