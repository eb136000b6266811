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

// The values as JSON, under the names they have.
nlohmann::ordered_json jsonOf(const NamedValues& values) {
    // Made an object from the start, so that no values give {} and not null.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Each value is a variant, and visit stores it under its own type, so numbers stay numbers.
    // The name is captured through an alias because a lambda could not capture a structured
    // binding directly before C++20.
    for (const auto& [name, value] : values) std::visit([&, &name = name](const auto& v) { object[name] = v; }, value);
    return object;
}

// A value as the human summary shows it: reals with ten digits, the driver's texts
// quoted so that their blanks show.
std::string shownValue(const std::string& name, const nlohmann::ordered_json& value) {
    // Ten digits hide the rounding of binary reals: 0.1 + 0.2 prints as 0.3.
    if (value.is_number_float()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", value.get<double>());
        return text;
    }
    // Whole numbers and booleans print just as they would in JSON.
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
    const nlohmann::ordered_json said = jsonOf(namedAnswers(info));
    const nlohmann::ordered_json limits = jsonOf(namedLimits(info));
    if (json) {
        nlohmann::ordered_json object;
        // The JSON keeps the limits in an object of their own, while the text below lists them
        // straight after the answers.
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
    // A handle below 32 is an error code by the convention of 16-bit Windows, which loadErrorText
    // puts into words; there is then no library to free.
    if (driver < 32) {
        say("cannot load " + text::shown(file) + ": " + loadErrorText(driver));
        return exitFailure;
    }
    int status = printInfo(driver, options.json, report);
    FreeLibrary(driver);
    return status;
}
