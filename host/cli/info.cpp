// kvx info: the answering exports of a build and its module's own description.
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "host/cli/json_line.h"
#include "host/cli/report.h"

#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/cli/options.h"
#include "host/driver.h"
#include "records/records.h"
#include "text/safe_text.h"
#include "win16/memory.h"

namespace {

// The block's values under their names, in the block's order.
nlohmann::ordered_json limitsOf(const void* block) {
    using namespace instrumentLimits;
    return {{"limit at 0", constantAt0.get(block)},
            {"limit at 8", constantAt8.get(block)},
            {"limit at 16", constantAt16.get(block)},
            {"limit at 24", constantAt24.get(block)},
            {"max record length", maxRecordLength.get(block)},
            {"limit at 36", constantAt36.get(block)},
            {"highest level", highestLevel.get(block)},
            {"lowest level", lowestLevel.get(block)},
            {"limit at 48", constantAt48.get(block)},
            {"limit at 56", constantAt56.get(block)},
            {"limit at 60", constantAt60.get(block)}};
}

// "max record length" as a JSON key: "max_record_length".
std::string keyOf(std::string name) {
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

// A value as the human summary shows it: reals with ten digits, the driver's texts
// quoted so that their blanks show.
std::string shownValue(const std::string& name, const nlohmann::ordered_json& value) {
    if (value.is_number_float()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", value.get<double>());
        return text;
    }
    if (!value.is_string()) return value.dump();
    const std::string text = text::shown(value.get_ref<const std::string&>());
    bool quoted = name == "description" || name == "driver version";
    return quoted ? "\"" + text + "\"" : text;
}

}  // namespace

namespace {

int printInfo(HINSTANCE driver, bool json, Report& report) {
    DriverInfo info;
    if (!readDriverInfo(driver, info)) return exitFailure;
    const nlohmann::ordered_json said = {{"module", info.module},
                                         {"description", info.description},
                                         {"file", info.file},
                                         {"driver version", info.version},
                                         {"valid buses", info.validBuses},
                                         {"transfer capability", info.transferCap},
                                         {"external clock", info.externalClock}};
    const nlohmann::ordered_json limits = limitsOf(info.limits.data());
    if (json) {
        nlohmann::ordered_json object;
        for (const auto& [name, value] : said.items()) object[keyOf(name)] = value;
        for (const auto& [name, value] : limits.items()) object["limits"][keyOf(name)] = value;
        report.add(jsonLine(object));
        return exitSuccess;
    }
    for (const auto* values : {&said, &limits})
        for (const auto& [name, value] : values->items()) report.add(name + ": " + shownValue(name, value) + "\n");
    return exitSuccess;
}

}  // namespace

int runInfo(const GlobalOptions& options, Report& report) {
    std::string file = options.driverPath.empty() ? driverFileName(options.model) : options.driverPath;
    HINSTANCE driver = loadDriver(file);
    if (driver < 32) {
        say("cannot load " + text::shown(file) + ": " + loadErrorText(driver));
        return exitFailure;
    }
    int status = printInfo(driver, options.json, report);
    FreeLibrary(driver);
    return status;
}
