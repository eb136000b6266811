// kvx config: what stands behind each board, after the configuration and --bus.
#include <cstdio>

#include "gpib/boards.h"
#include "gpib/config.h"
#include "host/cli/options.h"
#include "host/flows/session.h"
#include "text/safe_text.h"

int runConfig(const GlobalOptions& options) {
    if (!configureBus(options)) return exitFailure;
    const std::string file = gpib::configurationFile();
    // What the file holds is shown escaped: it may carry any bytes.
    std::printf("configuration: %s\n", file.empty() ? "built in" : text::shown(file).c_str());
    for (int board = 0; board < gpib::boardCount; ++board) {
        std::string setup = gpib::boardSetupText(board);
        std::printf("GPIB%d %s\n", board, setup.empty() ? "none" : text::shown(setup).c_str());
    }
    return exitSuccess;
}
