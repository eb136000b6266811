// kvx --version: the command's own version, then the build's as its answering
// export GETDRIVERVERSION gives it; nothing on standard output when the build
// cannot be loaded.
#include <cstdio>
#include <string>

#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/cli/options.h"
#include "host/driver.h"
#include "text/safe_text.h"

namespace {

// The builds pad their texts with blanks (" 3.00 ").
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

int runVersion(const GlobalOptions& options) {
    const bool byModel = options.driverPath.empty();
    const std::string file = byModel ? driverFileName(options.model) : options.driverPath;
    HINSTANCE driver = loadDriver(file);
    if (driver < 32) {
        say("cannot load " + text::shown(file) + ": " + loadErrorText(driver));
        return exitFailure;
    }
    DriverInfo info;
    const bool read = readDriverInfo(driver, info);
    FreeLibrary(driver);
    if (!read) return exitFailure;
    std::printf("kvx %s\n", KVX_VERSION);
    std::printf("%s driver %s (%s)\n", text::shown(byModel ? options.model : file).c_str(),
                text::shown(trimmed(info.version)).c_str(), text::shown(trimmed(info.description)).c_str());
    return exitSuccess;
}
