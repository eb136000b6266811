// The commands and queries of the simulated KVX scope: a table of header patterns,
// each with what setting it does and what its query answers. Headers match in any
// letter case, in their long form ("ACQUIRE") or short form ("ACQ").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/faults.h"
#include "sim/message.h"
#include "sim/scope_settings.h"

namespace sim {

struct CommandEntry;

// A program unit matched against the table.
struct ResolvedCommand {
    const CommandEntry* entry;
    std::optional<Source> source;  // the source named in the header, if any
    // Long headers in capitals with the query mark: "WFMPRE:CH1:YMULT?".
    std::string canonical;
};

// Nothing when the unit's header is not one of the family's commands.
std::optional<ResolvedCommand> resolveCommand(const Family& family, const ProgramUnit& unit);

struct UnitResult {
    std::optional<std::string> reply;  // a query's reply, with its header when headers are on
    std::string error;                 // empty when the unit did what it said
};

UnitResult executeCommand(const Family& family, ScopeSettings& settings, const Faults& faults,
                          const ResolvedCommand& command, const ProgramUnit& unit);

// The canonical header of a query text such as "acq:mode?"; empty when it names no
// query of the family.
std::string canonicalQuery(const Family& family, std::string_view query);

}  // namespace sim
