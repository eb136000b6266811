// kvx forget: the remembered instruments gone, so that every run starts from its
// command line alone.
#include "host/cli/json_line.h"
#include "host/cli/options.h"
#include "host/cli/report.h"
#include "host/flows/messages.h"
#include "host/flows/state_file.h"
#include "text/safe_text.h"

int runForget(const GlobalOptions& options, Report& report) {
    const std::string folder = stateFolder(options.stateDir);
    int forgotten = 0;
    // Gives an error text, empty on success, and the number of instruments removed in forgotten.
    std::string error = forgetInstruments(folder, options.lockWait, forgotten);
    if (!error.empty()) {
        say(error);
        return exitFailure;
    }
    // Without a state folder the JSON holds null and the text "(no state folder)". That is no
    // failure by itself: the count is reported and the command succeeds.
    if (options.json)
        report.add(jsonLine({{"forgotten", forgotten},
                             {"state_folder", folder.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(folder)}}));
    else
        report.add("forgot " + std::to_string(forgotten) + " remembered instrument" + (forgotten == 1 ? "" : "s") +
                   " in " + text::shown(folder.empty() ? "(no state folder)" : folder) + "\n");
    return exitSuccess;
}
