#include "sim/scope_commands.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sim/numbers.h"
#include "sim/signals.h"

namespace sim {

// What a command works on.
struct CommandCall {
    const Family& family;
    ScopeSettings& settings;
    const Faults& faults;
    std::optional<Source> source;
};

struct CommandReply {
    std::string value;
    std::string error = "";  // empty when the query could answer
};

// A header pattern: keywords written with their short form in capitals ("WFMPre"),
// and the places where a source name stands.
struct CommandEntry {
    std::vector<std::string_view> pattern;
    std::string (*set)(CommandCall& call, std::string_view argument);  // "" or what went wrong
    CommandReply (*get)(const CommandCall& call);
    bool alwaysHeader = false;  // the reply carries its header even with headers off
};

namespace {

constexpr std::string_view anySource = "<source>";
constexpr std::string_view aReference = "<reference>";
constexpr std::string_view aChannel = "<channel>";

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = char(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string shortForm(std::string_view keyword) {
    size_t end = 0;
    while (end < keyword.size() && !std::islower(static_cast<unsigned char>(keyword[end]))) ++end;
    return std::string(keyword.substr(0, end));
}

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The long form or the short form, in any letter case.
bool isKeyword(std::string_view text, std::string_view keyword) {
    return sameLetters(text, keyword) || sameLetters(text, shortForm(keyword));
}

std::string keywordReply(std::string_view keyword, bool verbose) {
    return verbose ? upper(keyword) : shortForm(keyword);
}

bool isPlaceholder(std::string_view element) { return !element.empty() && element.front() == '<'; }

bool fits(std::string_view placeholder, Source source) {
    if (placeholder == aReference) return source.kind == SourceKind::reference;
    if (placeholder == aChannel) return source.kind == SourceKind::channel;
    return true;
}

std::string integerReply(DWORD value) { return std::to_string(value); }
std::string booleanReply(bool on) { return on ? "1" : "0"; }

bool parseBoolean(std::string_view argument, bool& on) {
    double value;
    if (isKeyword(argument, "ON"))
        on = true;
    else if (isKeyword(argument, "OFF"))
        on = false;
    else if (parseNumber(argument, value))
        on = std::round(value) != 0;
    else
        return false;
    return true;
}

bool parseCount(std::string_view argument, DWORD& count) {
    double value;
    if (!parseNumber(argument, value)) return false;
    value = std::round(value);
    if (value < 0 || value > 4294967295.0) return false;
    count = DWORD(value);
    return true;
}

// The nearest value of the 1-2-5 series between 10^lowestPower and 10^highestPower.
double nearestStep(double value, int lowestPower, int highestPower) {
    double best = 0;
    for (int power = lowestPower; power <= highestPower; ++power) {
        for (double mantissa : {1.0, 2.0, 5.0}) {
            double step = mantissa * std::pow(10.0, power);
            if (step > std::pow(10.0, highestPower)) break;
            if (best == 0 || std::abs(std::log(value / step)) < std::abs(std::log(value / best))) best = step;
        }
    }
    return best;
}

struct Range {
    DWORD first;
    DWORD count;
};

// The part of a record that DATA:START and DATA:STOP select (both count from 1).
Range transferRange(const ScopeSettings& settings, DWORD total) {
    DWORD first = settings.dataStart - 1;
    DWORD last = std::min(settings.dataStop, total);
    return {first, last > first ? last - first : 0};
}

std::string quoted(std::string_view argument) { return "'" + std::string(argument) + "'"; }

// --- switches

std::string setHeader(CommandCall& call, std::string_view argument) {
    return parseBoolean(argument, call.settings.header) ? "" : "not ON or OFF: " + quoted(argument);
}
CommandReply getHeader(const CommandCall& call) { return {booleanReply(call.settings.header)}; }

std::string setVerbose(CommandCall& call, std::string_view argument) {
    return parseBoolean(argument, call.settings.verbose) ? "" : "not ON or OFF: " + quoted(argument);
}
CommandReply getVerbose(const CommandCall& call) { return {booleanReply(call.settings.verbose)}; }

CommandReply getIdentity(const CommandCall& call) {
    return {call.faults.identity.empty() ? call.family.identity : call.faults.identity};
}

// --- data transfer settings

std::string setEncoding(CommandCall&, std::string_view argument) {
    return isKeyword(argument, "RIBInary") ? "" : "encoding not available: " + quoted(argument);
}
CommandReply getEncoding(const CommandCall& call) { return {keywordReply("RIBInary", call.settings.verbose)}; }

std::string setDataSource(CommandCall& call, std::string_view argument) {
    auto source = findSource(call.family, argument);
    if (!source) return "no such source: " + quoted(argument);
    call.settings.dataSource = *source;
    return "";
}
CommandReply getDataSource(const CommandCall& call) { return {sourceName(call.settings.dataSource)}; }

std::string setDataTarget(CommandCall& call, std::string_view argument) {
    auto target = findSource(call.family, argument);
    if (!target || target->kind != SourceKind::reference) return "no such reference: " + quoted(argument);
    call.settings.dataTarget = *target;
    return "";
}
CommandReply getDataTarget(const CommandCall& call) { return {sourceName(call.settings.dataTarget)}; }

// Out-of-range positions are taken as the nearest valid one.
std::string setPosition(CommandCall& call, std::string_view argument, DWORD& position) {
    DWORD value;
    if (!parseCount(argument, value)) return "not a point number: " + quoted(argument);
    position = std::clamp<DWORD>(value, 1, call.family.maxRecordLength);
    return "";
}
std::string setDataStart(CommandCall& call, std::string_view argument) {
    return setPosition(call, argument, call.settings.dataStart);
}
CommandReply getDataStart(const CommandCall& call) { return {integerReply(call.settings.dataStart)}; }
std::string setDataStop(CommandCall& call, std::string_view argument) {
    return setPosition(call, argument, call.settings.dataStop);
}
CommandReply getDataStop(const CommandCall& call) { return {integerReply(call.settings.dataStop)}; }

std::string setWidth(CommandCall&, std::string_view argument) {
    DWORD width;
    return parseCount(argument, width) && width == 1 ? "" : "width not available: " + quoted(argument);
}
CommandReply getWidth(const CommandCall&) { return {"1"}; }

// --- waveform preamble

// Only a reference's preamble can be set: it describes the curve sent to it.
Preamble* settablePreamble(CommandCall& call, std::string& error) {
    if (call.source->kind == SourceKind::reference)
        return &call.settings.references[size_t(call.source->index)].preamble;
    error = "the preamble of " + sourceName(*call.source) + " cannot be set";
    return nullptr;
}

std::string setPositiveReal(CommandCall& call, std::string_view argument, double Preamble::*field) {
    std::string error;
    Preamble* preamble = settablePreamble(call, error);
    double value;
    if (!preamble) return error;
    if (!parseNumber(argument, value) || value <= 0) return "not a positive number: " + quoted(argument);
    preamble->*field = value;
    return "";
}

std::string setXincr(CommandCall& call, std::string_view argument) {
    return setPositiveReal(call, argument, &Preamble::xincr);
}
CommandReply getXincr(const CommandCall& call) { return {realText(preambleOf(call.settings, *call.source).xincr)}; }

std::string setYmult(CommandCall& call, std::string_view argument) {
    return setPositiveReal(call, argument, &Preamble::ymult);
}
CommandReply getYmult(const CommandCall& call) { return {realText(preambleOf(call.settings, *call.source).ymult)}; }

std::string setYoff(CommandCall& call, std::string_view argument) {
    std::string error;
    Preamble* preamble = settablePreamble(call, error);
    double value;
    if (!preamble) return error;
    if (!parseNumber(argument, value) || std::abs(value) > 32767) return "not a level: " + quoted(argument);
    preamble->yoff = int(std::round(value));
    return "";
}
CommandReply getYoff(const CommandCall& call) { return {std::to_string(preambleOf(call.settings, *call.source).yoff)}; }

std::string setYzero(CommandCall& call, std::string_view argument) {
    std::string error;
    Preamble* preamble = settablePreamble(call, error);
    double value;
    if (!preamble) return error;
    if (!parseNumber(argument, value)) return "not a number: " + quoted(argument);
    preamble->yzero = value;
    return "";
}
CommandReply getYzero(const CommandCall& call) { return {realText(preambleOf(call.settings, *call.source).yzero)}; }

std::string setPointFormat(CommandCall& call, std::string_view argument) {
    std::string error;
    Preamble* preamble = settablePreamble(call, error);
    if (!preamble) return error;
    if (isKeyword(argument, "Y"))
        preamble->envelope = false;
    else if (isKeyword(argument, "ENV"))
        preamble->envelope = true;
    else
        return "not Y or ENV: " + quoted(argument);
    return "";
}
CommandReply getPointFormat(const CommandCall& call) {
    return {preambleOf(call.settings, *call.source).envelope ? "ENV" : "Y"};
}

CommandReply getPointCount(const CommandCall& call) {
    return {integerReply(transferRange(call.settings, curveLength(call.settings, *call.source)).count)};
}

// --- acquisition

std::string setMode(CommandCall& call, std::string_view argument) {
    for (const ModeKeyword& name : modeKeywords) {
        if (!isKeyword(argument, name.keyword)) continue;
        call.settings.mode = name.mode;
        return "";
    }
    return "no such acquisition mode: " + quoted(argument);
}
CommandReply getMode(const CommandCall& call) {
    for (const ModeKeyword& name : modeKeywords)
        if (name.mode == call.settings.mode) return {keywordReply(name.keyword, call.settings.verbose)};
    return {"", "acquisition mode unknown"};
}

std::string setEnvelopes(CommandCall& call, std::string_view argument) {
    DWORD count;
    if (!parseCount(argument, count) || count < 1) return "not a count of envelopes: " + quoted(argument);
    call.settings.envelopes = count;
    return "";
}
CommandReply getEnvelopes(const CommandCall& call) { return {integerReply(call.settings.envelopes)}; }

// --- curves

// The data source between DATA:START and DATA:STOP as a definite-length block.
CommandReply getCurve(const CommandCall& call) {
    Source source = call.settings.dataSource;
    if (!holdsData(call.settings, source)) return {"", sourceName(source) + " holds no waveform"};
    std::vector<int8_t> levels = curveOf(call.settings, source);
    Range range = transferRange(call.settings, DWORD(levels.size()));
    std::string count = std::to_string(range.count);
    int digits = call.faults.blockDigits >= 0 ? call.faults.blockDigits : int(count.size());
    std::string block = call.faults.curvePrefix + "#" + char('0' + digits) + count;
    block.append(reinterpret_cast<const char*>(levels.data()) + range.first, range.count);
    return {block};
}

// A curve for the data target, placed from DATA:START on; what does not fit is lost.
std::string setCurve(CommandCall& call, std::string_view argument) {
    auto data = blockData(argument);
    if (!data) return "curve data is not a definite-length block";
    Source target = call.settings.dataTarget;
    Reference& reference = call.settings.references[size_t(target.index)];
    if (reference.size == 0) return sourceName(target) + " is not allocated";
    if (!reference.written) reference.levels.assign(reference.size, 0);
    DWORD first = call.settings.dataStart - 1;
    DWORD room = first < reference.size ? reference.size - first : 0;
    DWORD taken = std::min<DWORD>(room, DWORD(data->size()));
    std::memcpy(reference.levels.data() + first, data->data(), taken);
    reference.written = true;
    if (taken < data->size())
        return std::to_string(data->size() - taken) + " points beyond the end of " + sourceName(target) + " lost";
    return "";
}

// --- display and reference memory

std::string setSelect(CommandCall& call, std::string_view argument) {
    bool on;
    if (!parseBoolean(argument, on)) return "not ON or OFF: " + quoted(argument);
    Source source = *call.source;
    switch (source.kind) {
    case SourceKind::channel: call.settings.channels[size_t(source.index)].on = on; break;
    case SourceKind::math: call.settings.maths[size_t(source.index)].on = on; break;
    case SourceKind::reference: {
        Reference& reference = call.settings.references[size_t(source.index)];
        if (on && !reference.written) return sourceName(source) + " is empty";
        reference.shown = on;
        break;
    }
    }
    return "";
}
CommandReply getSelect(const CommandCall& call) {
    Source source = *call.source;
    if (source.kind == SourceKind::reference)
        return {booleanReply(call.settings.references[size_t(source.index)].shown)};
    return {booleanReply(holdsData(call.settings, source))};
}

std::string notAllocating(const CommandCall& call) {
    return allocatesReferences(call.family) ? "" : "the " + call.family.model + " does not allocate references";
}

// A new size loses what the reference held; the same size keeps it.
std::string setAllocation(CommandCall& call, std::string_view argument) {
    if (std::string error = notAllocating(call); !error.empty()) return error;
    DWORD size;
    const auto& lengths = call.family.referenceLengths;
    if (!parseCount(argument, size) || std::find(lengths.begin(), lengths.end(), size) == lengths.end())
        return "record length not available: " + quoted(argument);
    Reference& reference = call.settings.references[size_t(call.source->index)];
    if (reference.size == size) return "";
    reference = Reference{};
    reference.size = size;
    return "";
}
CommandReply getAllocation(const CommandCall& call) {
    if (std::string error = notAllocating(call); !error.empty()) return {"", error};
    return {integerReply(call.settings.references[size_t(call.source->index)].size)};
}

// --- front panel

std::string setTimeBase(CommandCall& call, std::string_view argument) {
    double value;
    if (!parseNumber(argument, value) || value <= 0) return "not a positive number: " + quoted(argument);
    call.settings.secondsPerDivision = nearestStep(value, -9, 1);
    return "";
}
CommandReply getTimeBase(const CommandCall& call) { return {realText(call.settings.secondsPerDivision)}; }

std::string setRecordLength(CommandCall& call, std::string_view argument) {
    DWORD length;
    if (!parseCount(argument, length) || length < 2 || length > call.family.maxRecordLength)
        return "record length not available: " + quoted(argument);
    call.settings.recordLength = length;
    return "";
}
CommandReply getRecordLength(const CommandCall& call) { return {integerReply(call.settings.recordLength)}; }

std::string setVoltsPerDivision(CommandCall& call, std::string_view argument) {
    double value;
    if (!parseNumber(argument, value) || value <= 0) return "not a positive number: " + quoted(argument);
    call.settings.channels[size_t(call.source->index)].voltsPerDivision = nearestStep(value, -3, 1);
    return "";
}
CommandReply getVoltsPerDivision(const CommandCall& call) {
    return {realText(call.settings.channels[size_t(call.source->index)].voltsPerDivision)};
}

// The vertical position in divisions, kept as YOFF levels within +-125.
std::string setVerticalPosition(CommandCall& call, std::string_view argument) {
    double divisions;
    if (!parseNumber(argument, divisions)) return "not a number: " + quoted(argument);
    double levels =
        std::clamp(std::round(divisions * levelsPerDivision), double(-largestOffset), double(largestOffset));
    call.settings.channels[size_t(call.source->index)].offsetLevels = int(levels);
    return "";
}
CommandReply getVerticalPosition(const CommandCall& call) {
    return {realText(double(call.settings.channels[size_t(call.source->index)].offsetLevels) / levelsPerDivision)};
}

const std::vector<CommandEntry>& commandTable() {
    static const std::vector<CommandEntry> table{
        {{"ID"}, nullptr, getIdentity, true},
        {{"HEADer"}, setHeader, getHeader},
        {{"VERBose"}, setVerbose, getVerbose},
        {{"DATa", "ENCdg"}, setEncoding, getEncoding},
        {{"DATa", "SOUrce"}, setDataSource, getDataSource},
        {{"DATa", "TARget"}, setDataTarget, getDataTarget},
        {{"DATa", "STARt"}, setDataStart, getDataStart},
        {{"DATa", "STOP"}, setDataStop, getDataStop},
        {{"DATa", "WIDth"}, setWidth, getWidth},
        {{"WFMPre", anySource, "XINcr"}, setXincr, getXincr},
        {{"WFMPre", anySource, "YMUlt"}, setYmult, getYmult},
        {{"WFMPre", anySource, "YOFf"}, setYoff, getYoff},
        {{"WFMPre", anySource, "YZEro"}, setYzero, getYzero},
        {{"WFMPre", anySource, "PT_Fmt"}, setPointFormat, getPointFormat},
        {{"WFMPre", anySource, "NR_Pt"}, nullptr, getPointCount},
        {{"ACQuire", "MODe"}, setMode, getMode},
        {{"ACQuire", "NUMENv"}, setEnvelopes, getEnvelopes},
        {{"CURVe"}, setCurve, getCurve},
        {{"SELect", anySource}, setSelect, getSelect},
        {{"ALLOCate", "WAVEform", aReference}, setAllocation, getAllocation},
        {{"HORizontal", "SCAle"}, setTimeBase, getTimeBase},
        {{"HORizontal", "RECOrdlength"}, setRecordLength, getRecordLength},
        {{aChannel, "SCAle"}, setVoltsPerDivision, getVoltsPerDivision},
        {{aChannel, "POSition"}, setVerticalPosition, getVerticalPosition},
    };
    return table;
}

std::string replyHeader(const ResolvedCommand& command, bool verbose) {
    std::string header;
    for (std::string_view element : command.entry->pattern) {
        if (!header.empty()) header += ':';
        header += isPlaceholder(element) ? sourceName(*command.source) : keywordReply(element, verbose);
    }
    return header;
}

}  // namespace

std::optional<ResolvedCommand> resolveCommand(const Family& family, const ProgramUnit& unit) {
    for (const CommandEntry& entry : commandTable()) {
        if (entry.pattern.size() != unit.path.size()) continue;
        ResolvedCommand command{&entry, std::nullopt, ""};
        bool matches = true;
        for (size_t i = 0; i < entry.pattern.size() && matches; ++i) {
            std::string_view element = entry.pattern[i];
            const std::string& mnemonic = unit.path[i];
            if (!command.canonical.empty()) command.canonical += ':';
            if (isPlaceholder(element)) {
                command.source = findSource(family, mnemonic);
                matches = command.source && fits(element, *command.source);
                if (matches) command.canonical += sourceName(*command.source);
            } else {
                matches = isKeyword(mnemonic, element);
                command.canonical += upper(element);
            }
        }
        if (!matches) continue;
        if (unit.query) command.canonical += '?';
        return command;
    }
    return std::nullopt;
}

UnitResult executeCommand(const Family& family, ScopeSettings& settings, const Faults& faults,
                          const ResolvedCommand& command, const ProgramUnit& unit) {
    const CommandEntry& entry = *command.entry;
    CommandCall call{family, settings, faults, command.source};
    if (unit.query) {
        if (!entry.get) return {std::nullopt, "not a query"};
        CommandReply reply = entry.get(call);
        if (!reply.error.empty()) return {std::nullopt, reply.error};
        if (!settings.header && !entry.alwaysHeader) return {reply.value, ""};
        return {replyHeader(command, settings.verbose) + " " + reply.value, ""};
    }
    if (!entry.set) return {std::nullopt, "query only"};
    if (unit.arguments.size() != 1) return {std::nullopt, "one argument expected"};
    return {std::nullopt, entry.set(call, unit.arguments.front())};
}

std::string canonicalQuery(const Family& family, std::string_view query) {
    std::vector<ProgramUnit> units = splitMessage(query);
    if (units.size() != 1 || !units.front().query) return "";
    auto command = resolveCommand(family, units.front());
    return command ? command->canonical : "";
}

}  // namespace sim
