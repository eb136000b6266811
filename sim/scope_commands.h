// The commands and queries of the simulated KVX scope: a table of header patterns,
// each with what setting it does and what its query answers, the common commands of
// IEEE 488.2 among them. Headers match in any letter case, in their long form
// ("ACQUIRE") or short form ("ACQ"). A command that cannot be carried out changes
// nothing and says why as an event: a command error for a header the scope does not
// know or an argument of the wrong form or count, an execution error for a valid
// command that cannot be done now.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/faults.h"
#include "sim/message.h"
#include "sim/scope_settings.h"
#include "sim/status.h"

namespace sim {

struct CommandEntry;

// A program unit matched against the table.
struct ResolvedCommand {
    const CommandEntry* entry;
    std::optional<Source> source;  // the source named in the header, if any
    // A source named in the header that the model does not have ("CH9"): the command
    // exists, but cannot be done here.
    std::string missingSource;
    // Long headers in capitals with the query mark: "WFMPRE:CH1:YMULT?".
    std::string canonical;
};

// Nothing when the unit's header is not one of the family's commands.
std::optional<ResolvedCommand> resolveCommand(const Family& family, const ProgramUnit& unit);

struct UnitResult {
    std::optional<std::string> reply;  // a query's reply, with its header when headers are on
    Event refusal;                     // code 0 when the unit did what it said
};

// What a unit works on: the settings, the status reporting (the common commands and
// the event queries) and the fault switches.
struct Instrument {
    const Family& family;
    ScopeSettings& settings;
    Status& status;
    const Faults& faults;
};

UnitResult executeCommand(Instrument& instrument, const ResolvedCommand& command, const ProgramUnit& unit);

// *RST: the family's settings at power on, the references (memories and preambles)
// and the communication settings (HEADER, VERBOSE) kept.
void resetSettings(const Family& family, ScopeSettings& settings);

// The command of a query text such as "acq:mode?"; nothing when it names no query
// of the family.
std::optional<ResolvedCommand> resolveQuery(const Family& family, std::string_view query);
// Whether two resolved units name the same command, source and all.
bool sameCommand(const ResolvedCommand& a, const ResolvedCommand& b);

}  // namespace sim
