// kvx forget: the remembered instruments gone, so that every run starts from its
// command line alone.
#include <cstdio>

#include "host/flows/messages.h"
#include "host/cli/options.h"
#include "host/flows/state_file.h"
#include "text/safe_text.h"

int runForget(const GlobalOptions& options) {
    const std::string folder = stateFolder(options.stateDir);
    int forgotten = 0;
    std::string error = forgetInstruments(folder, options.lockWait, forgotten);
    if (!error.empty()) {
        say(error);
        return exitFailure;
    }
    std::printf("forgot %d remembered instrument%s in %s\n", forgotten, forgotten == 1 ? "" : "s",
                text::shown(folder.empty() ? "(no state folder)" : folder).c_str());
    return exitSuccess;
}
