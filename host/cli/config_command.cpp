// kvx config: what stands behind each board, after the configuration and --bus, and
// for a card the library, board and device file it comes to.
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
        // A card's library and device file, beneath its line.
        gpib::Backend* backend = gpib::board(board);
        if (std::string details = backend ? backend->description() : ""; !details.empty())
            std::printf("  %s\n", text::shown(details).c_str());
    }
    return exitSuccess;
}
