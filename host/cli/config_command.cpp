// kvx config: what stands behind each board, after the configuration and --bus, and
// for a card the library, board and device file it comes to.
#include "gpib/boards.h"
#include "gpib/config.h"
#include "host/cli/json_line.h"
#include "host/cli/options.h"
#include "host/cli/report.h"
#include "host/flows/session.h"
#include "text/safe_text.h"

namespace {

nlohmann::ordered_json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

}  // namespace

int runConfig(const GlobalOptions& options, Report& report) {
    if (!configureBus(options)) return exitFailure;
    const std::string file = gpib::configurationFile();
    nlohmann::ordered_json json = {{"configuration", textOrNull(file)}};
    // What the file holds is shown escaped: it may carry any bytes.
    std::string text = "configuration: " + (file.empty() ? std::string("built in") : text::shown(file)) + "\n";
    for (int board = 0; board < gpib::boardCount; ++board) {
        const std::string name = "GPIB" + std::to_string(board);
        const std::string setup = gpib::boardSetupText(board);
        text += name + " " + (setup.empty() ? std::string("none") : text::shown(setup)) + "\n";
        // A card's library and device file, beneath its line.
        gpib::Backend* backend = gpib::board(board);
        const std::string details = backend ? backend->description() : "";
        if (!details.empty()) text += "  " + text::shown(details) + "\n";
        json["boards"][name] = {{"backend", textOrNull(setup)}};
        if (!details.empty()) json["boards"][name]["description"] = details;
    }
    report.add(options.json ? jsonLine(json) : text);
    return exitSuccess;
}
