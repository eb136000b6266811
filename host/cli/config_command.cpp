// kvx config: what stands behind each board, after the configuration and --bus.
#include <cstdio>
#include <cstdlib>

#include "gpib/boards.h"
#include "host/cli/options.h"
#include "host/cli/session.h"

int runConfig(const GlobalOptions& options) {
    if (!configureBus(options)) return exitFailure;
    const char* file = std::getenv("KVX_GPIB_CONFIG");
    std::printf("configuration: %s\n", file && *file ? file : "built in");
    for (int board = 0; board < gpib::boardCount; ++board) {
        std::string setup = gpib::boardSetupText(board);
        std::printf("GPIB%d %s\n", board, setup.empty() ? "none" : setup.c_str());
    }
    return exitSuccess;
}
