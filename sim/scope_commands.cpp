/*
 * Finds the row of one command table that fits a unit's header and runs that row's handler.
 * resolve matches the header path and fixes the source and the canonical text; executeCommand
 * packs these with the instrument into a CommandCall, picks the set or get handler, and adds the
 * header to the reply or to the refusal. Handlers report a refusal by returning an Event whose
 * code is not 0, and the caller raises it. Group queries such as WFMPRE? go back through resolve
 * and executeCommand for each member, so members answer as they would alone. Settings and status
 * are changed in place through the call's references.
 */
#include "sim/scope_commands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/keywords.h"
#include "sim/numbers.h"
#include "text/decimal.h"
#include "sim/signals.h"

namespace sim {

// What a command works on.
struct CommandCall {
    Instrument& instrument;
    const Family& family;
    ScopeSettings& settings;
    const Faults& faults;
    // Set when the row's pattern holds a placeholder. Handlers of such rows dereference it without
    // a test, which works because executeCommand refuses a missing source before it calls them.
    std::optional<Source> source;
    // Views into the message text, so a handler that wants to keep an argument has to copy it.
    const std::vector<std::string_view>& arguments;
};

using Refusal = Event;

struct CommandReply {
    std::string value;
    Refusal refusal = {};  // code 0 when the query could answer
};

enum class ReplyHeader {
    asSet,   // with its header when HEADER is on
    always,  // with its header even with HEADER off
    never,   // the common queries, and a group whose members carry their own headers
};

// A header pattern: keywords written with their short form in capitals ("WFMPre"),
// and the places where a source name stands.
struct CommandEntry {
    std::vector<std::string_view> pattern;
    // Null when the header can only be asked. The argument passed is the first one, or an empty
    // view when there is none; a handler that takes several, such as setCurve, reads
    // call.arguments instead.
    Refusal (*set)(CommandCall& call, std::string_view argument);
    // Null when the header can only be sent as a command.
    CommandReply (*get)(const CommandCall& call);
    ReplyHeader header = ReplyHeader::asSet;
    // The arguments the command takes: exactly this many, or -1 for one or more.
    int arguments = 1;
};

namespace {

constexpr std::string_view anySource = "<source>";
constexpr std::string_view aReference = "<reference>";
constexpr std::string_view aChannel = "<channel>";

// The leading '<' is what tells a placeholder from a keyword, so no keyword in the table may start
// with it.
bool isPlaceholder(std::string_view element) { return !element.empty() && element.front() == '<'; }

bool fits(std::string_view placeholder, Source source) {
    if (placeholder == aReference) return source.kind == SourceKind::reference;
    if (placeholder == aChannel) return source.kind == SourceKind::channel;
    return true;
}

std::string integerReply(long long value) { return std::to_string(value); }
std::string booleanReply(bool on) { return on ? "1" : "0"; }
std::string quoted(std::string_view argument) { return "'" + std::string(argument) + "'"; }

Refusal ok() { return {}; }
Refusal refuse(int code, std::string detail) { return {code, std::move(detail)}; }
Refusal notANumber(std::string_view argument) {
    return refuse(events::dataTypeError, "not a number: " + quoted(argument));
}
Refusal illegal(std::string_view what, std::string_view argument) {
    return refuse(events::illegalParameterValue, std::string(what) + ": " + quoted(argument));
}
Refusal outOfRange(std::string_view what, std::string_view argument) {
    return refuse(events::dataOutOfRange, std::string(what) + ": " + quoted(argument));
}

// ON, OFF or a number (0 is off). Anything else is an illegal value when it is a
// word, and of the wrong type otherwise.
Refusal parseBoolean(std::string_view argument, bool& on) {
    // The flag is written only when the argument is accepted. Numbers are rounded before the test
    // against 0, so 0.4 is off, while 0.6 and -1 are on.
    double value;
    if (isKeyword(argument, "ON"))
        on = true;
    else if (isKeyword(argument, "OFF"))
        on = false;
    else if (text::parseDecimal(argument, value))
        on = std::round(value) != 0;
    else if (!argument.empty() && std::isalpha(static_cast<unsigned char>(argument[0])))
        return illegal("not ON or OFF", argument);
    else
        return notANumber(argument);
    return ok();
}

// A whole count within low..high: a number of the wrong type is a command error, one
// out of range an execution error.
Refusal parseCount(std::string_view argument, DWORD& count, double low = 0, double high = 4294967295.0) {
    double value;
    if (!text::parseDecimal(argument, value)) return notANumber(argument);
    // Rounding comes before the range test: for a range of 1 to 2, 0.5 becomes 1 and is taken,
    // while 2.5 becomes 3 and is refused. The test must stay ahead of the cast, as converting a
    // double outside the range of DWORD is undefined.
    value = std::round(value);
    if (value < low || value > high) return outOfRange("out of range", argument);
    count = DWORD(value);
    return ok();
}

// The nearest value of the 1-2-5 series between 10^lowestPower and 10^highestPower.
double nearestStep(double value, int lowestPower, int highestPower) {
    // The value must be positive, because distances are taken between logarithms; 0 in best means
    // that no step was tried yet. Nearest therefore means by ratio: 3.3 goes to 5 (a factor of
    // 1.52) and not to 2 (a factor of 1.65), though 2 is closer by difference. A value beyond
    // either end gets the step at that end.
    double best = 0;
    for (int power = lowestPower; power <= highestPower; ++power) {
        for (double mantissa : {1.0, 2.0, 5.0}) {
            double step = mantissa * std::pow(10.0, power);
            // Ends the top decade after its first step: with highestPower 1 the series stops at
            // 10, and 20 and 50 are not offered.
            if (step > std::pow(10.0, highestPower)) break;
            if (best == 0 || std::abs(std::log(value / step)) < std::abs(std::log(value / best))) best = step;
        }
    }
    return best;
}

struct Range {
    // Counts from 0, unlike DATA:START.
    DWORD first;
    DWORD count;
};

// The part of a record that DATA:START and DATA:STOP select (both count from 1).
Range transferRange(const ScopeSettings& settings, DWORD total) {
    // Relies on dataStart being at least 1, which setPosition ensures; 0 would wrap around. START
    // 101 and STOP 300 on a record of 200 points give first 100 and last 200, so 100 points. START
    // 5 with STOP 5 gives one point, and a start behind the stop or past the record gives a count
    // of 0 and no refusal.
    DWORD first = settings.dataStart - 1;
    DWORD last = std::min(settings.dataStop, total);
    return {first, last > first ? last - first : 0};
}

const DataFormat& formatOf(const CommandCall& call) { return call.settings.format; }

// Declared ahead because of a circle: groupReply needs resolve, resolve reads the command table,
// and the table names handlers that call groupReply.
std::optional<ResolvedCommand> resolve(const Family& family, const ProgramUnit& unit);

// The replies of a group's members, each as if asked alone, joined by ';'.
CommandReply groupReply(const CommandCall& call, const std::vector<std::vector<std::string>>& members) {
    std::string reply;
    for (const std::vector<std::string>& path : members) {
        ProgramUnit unit{path, true, {}};
        auto command = resolve(call.family, unit);
        // A member without a row in the table is left out of the reply without an event.
        if (!command) continue;
        UnitResult result = executeCommand(call.instrument, *command, unit);
        // One refused member refuses the whole group, and the replies gathered so far are dropped.
        // The detail then names both headers, since executeCommand puts the member's before it
        // and, on the way out, the group's before that.
        if (result.refusal.code) return {"", result.refusal};
        reply += (reply.empty() ? "" : ";") + *result.reply;
    }
    return {reply};
}

// --- switches

Refusal setHeader(CommandCall& call, std::string_view argument) {
    return parseBoolean(argument, call.settings.header);
}
CommandReply getHeader(const CommandCall& call) { return {booleanReply(call.settings.header)}; }

Refusal setVerbose(CommandCall& call, std::string_view argument) {
    return parseBoolean(argument, call.settings.verbose);
}
CommandReply getVerbose(const CommandCall& call) { return {booleanReply(call.settings.verbose)}; }

const std::string& identityOf(const CommandCall& call) {
    return call.faults.identity.empty() ? call.family.identity : call.faults.identity;
}

CommandReply getIdentity(const CommandCall& call) { return {identityOf(call)}; }

// *IDN? from the same identification as ID?: "ORN/KVX 910,V1.2" gives maker "ORN",
// model "KVX 910", serial number "0" and firmware "V1.2".
CommandReply getCommonIdentity(const CommandCall& call) {
    const std::string& identity = identityOf(call);
    size_t slash = identity.find('/');
    std::string maker = slash == std::string::npos ? "" : identity.substr(0, slash);
    std::string rest = slash == std::string::npos ? identity : identity.substr(slash + 1);
    // Splits at the last comma, so a model name with commas stays whole. Without any comma, npos
    // makes the substr below take all of the rest as the model, and the firmware stays empty.
    size_t comma = rest.rfind(',');
    std::string model = rest.substr(0, comma);
    std::string firmware = comma == std::string::npos ? "" : rest.substr(comma + 1);
    return {maker + "," + model + ",0," + firmware};
}

// --- common commands and the event queue

Status& statusOf(const CommandCall& call) { return call.instrument.status; }

Refusal setRegister(CommandCall& call, std::string_view argument, BYTE& reg, BYTE unused) {
    DWORD value = 0;
    if (Refusal refusal = parseCount(argument, value, 0, 255); refusal.code) return refusal;
    // Bits in unused are dropped without a refusal, so *SRE 255 is accepted and reads back without
    // the request-service bit. settle has to follow, to bring the rest of the status in line with
    // the new enable bits.
    reg = BYTE(value & ~unused);
    settle(statusOf(call));
    return ok();
}

Refusal setEventEnable(CommandCall& call, std::string_view argument) {
    return setRegister(call, argument, statusOf(call).eventEnable, 0);
}
CommandReply getEventEnable(const CommandCall& call) { return {integerReply(statusOf(call).eventEnable)}; }

Refusal setServiceEnable(CommandCall& call, std::string_view argument) {
    return setRegister(call, argument, statusOf(call).serviceEnable, stbBits::requestService);
}
CommandReply getServiceEnable(const CommandCall& call) { return {integerReply(statusOf(call).serviceEnable)}; }

// Reading the event status register clears it.
CommandReply getEventStatus(const CommandCall& call) {
    Status& status = statusOf(call);
    // The value is taken before the register is cleared, and settle runs only after the clearing,
    // so that it works from the emptied register.
    BYTE value = status.eventStatus;
    status.eventStatus = 0;
    settle(status);
    return {integerReply(value)};
}

CommandReply getStatusByte(const CommandCall& call) { return {integerReply(statusByte(statusOf(call)))}; }

Refusal clearAll(CommandCall& call, std::string_view) {
    clearStatus(statusOf(call));
    return ok();
}

Refusal reset(CommandCall& call, std::string_view) {
    resetSettings(call.family, call.settings);
    return ok();
}

// Every operation of the simulated scope is complete when its command has run, and
// what the scope keeps is kept (a server's save): a save that failed is an execution
// error, and no completion.
Refusal operationComplete(CommandCall& call, std::string_view) {
    if (operationsComplete(statusOf(call))) raise(statusOf(call), {events::operationComplete, ""});
    return ok();
}
CommandReply getOperationComplete(const CommandCall& call) { return {operationsComplete(statusOf(call)) ? "1" : "0"}; }
Refusal waitToContinue(CommandCall&, std::string_view) { return ok(); }
CommandReply getBusy(const CommandCall&) { return {"0"}; }
CommandReply getSelfTest(const CommandCall&) { return {"0"}; }

CommandReply getEvent(const CommandCall& call) { return {integerReply(takeEvent(statusOf(call)).code)}; }
CommandReply getEventMessage(const CommandCall& call) { return {eventMessage(takeEvent(statusOf(call)))}; }
CommandReply getAllEvents(const CommandCall& call) {
    Status& status = statusOf(call);
    // The first event is taken outside the loop, so an empty queue also gets an answer, the same
    // one that EVMSG? would give.
    std::string reply = eventMessage(takeEvent(status));
    while (!status.queue.empty()) reply += "," + eventMessage(takeEvent(status));
    return {reply};
}

// --- data transfer settings

Refusal setEncoding(CommandCall& call, std::string_view argument) {
    auto encoding = encodingNamed(argument);
    if (!encoding) return illegal("no such encoding", argument);
    call.settings.format.encoding = *encoding;
    return ok();
}
CommandReply getEncoding(const CommandCall& call) {
    return {keywordReply(encodingKeyword(formatOf(call).encoding), call.settings.verbose)};
}

// A name of a source's form that the model does not have is missing hardware; any
// other name is an illegal value.
Refusal noSuch(const CommandCall& call, std::string_view what, std::string_view argument) {
    if (sourceKindOf(argument))
        return refuse(events::hardwareMissing, "no " + upper(argument) + " on the " + call.family.model);
    return illegal("no such " + std::string(what), argument);
}

Refusal setDataSource(CommandCall& call, std::string_view argument) {
    auto source = findSource(call.family, argument);
    if (!source) return noSuch(call, "source", argument);
    // Accepted even when the source is off or empty; the refusal for that comes later, from
    // CURVE?.
    call.settings.dataSource = *source;
    return ok();
}
CommandReply getDataSource(const CommandCall& call) { return {sourceName(call.settings.dataSource)}; }

Refusal setDataTarget(CommandCall& call, std::string_view argument) {
    auto target = findSource(call.family, argument);
    // Has to come before the next test, which would also catch a reference the model lacks but
    // call it not a reference. Channels and unknown words pass this test and are refused there.
    if (!target && sourceKindOf(argument) == SourceKind::reference) return noSuch(call, "reference", argument);
    if (!target || target->kind != SourceKind::reference) return illegal("not a reference", argument);
    // From here on the target is known to be a reference: setCurve uses its index on the
    // references without looking at the kind.
    call.settings.dataTarget = *target;
    return ok();
}
CommandReply getDataTarget(const CommandCall& call) { return {sourceName(call.settings.dataTarget)}; }

// Out-of-range positions are taken as the nearest valid one.
Refusal setPosition(CommandCall& call, std::string_view argument, DWORD& position) {
    double value;
    if (!text::parseDecimal(argument, value)) return notANumber(argument);
    // Clamped as a double before the cast, so a negative or huge number is harmless to convert: 0
    // becomes 1. The upper limit is the model's longest record, not the present one, and start and
    // stop are not compared with each other; transferRange deals with both when data are sent.
    position = DWORD(std::clamp(std::round(value), 1.0, double(call.family.maxRecordLength)));
    return ok();
}
Refusal setDataStart(CommandCall& call, std::string_view argument) {
    return setPosition(call, argument, call.settings.dataStart);
}
CommandReply getDataStart(const CommandCall& call) { return {integerReply(call.settings.dataStart)}; }
Refusal setDataStop(CommandCall& call, std::string_view argument) {
    return setPosition(call, argument, call.settings.dataStop);
}
CommandReply getDataStop(const CommandCall& call) { return {integerReply(call.settings.dataStop)}; }

Refusal setWidth(CommandCall& call, std::string_view argument) {
    DWORD width = 0;
    if (Refusal refusal = parseCount(argument, width, 1, 2); refusal.code) return refusal;
    call.settings.format.width = width;
    return ok();
}
CommandReply getWidth(const CommandCall& call) { return {integerReply(formatOf(call).width)}; }

CommandReply getDataSettings(const CommandCall& call) {
    return groupReply(call, {{"DATA", "ENCDG"},
                             {"DATA", "SOURCE"},
                             {"DATA", "START"},
                             {"DATA", "STOP"},
                             {"DATA", "TARGET"},
                             {"DATA", "WIDTH"}});
}

// --- waveform preamble

// The format's part of the preamble: it follows DATA:ENCDG and DATA:WIDTH.
Refusal setByteCount(CommandCall& call, std::string_view argument) { return setWidth(call, argument); }
CommandReply getByteCount(const CommandCall& call) { return getWidth(call); }
CommandReply getBitCount(const CommandCall& call) { return {integerReply(8 * formatOf(call).width)}; }
CommandReply getPreambleEncoding(const CommandCall& call) {
    return {isBinary(formatOf(call).encoding) ? "BIN" : "ASC"};
}
CommandReply getNumberFormat(const CommandCall& call) { return {isPositive(formatOf(call).encoding) ? "RP" : "RI"}; }
CommandReply getByteOrder(const CommandCall& call) { return {isLsbFirst(formatOf(call).encoding) ? "LSB" : "MSB"}; }

// Only a reference's preamble can be set: it describes the curve sent to it.
Preamble* settablePreamble(CommandCall& call, Refusal& refusal) {
    // The pointer leads into the settings, so what is written through it takes effect at once. On
    // nullptr the refusal has been filled in, and the caller only has to return it.
    if (call.source->kind == SourceKind::reference)
        return &call.settings.references[size_t(call.source->index)].preamble;
    refusal = refuse(events::executionError, "the preamble of " + sourceName(*call.source) + " cannot be set");
    return nullptr;
}

// The preamble a numeric field is set in and the argument's value; nullptr and the
// refusal when the preamble cannot be set or the argument is no number.
Preamble* settableNumber(CommandCall& call, std::string_view argument, double& value, Refusal& refusal) {
    // The source is judged before the argument, so a bad number sent to a channel's preamble gives
    // the execution error and not the data type error.
    Preamble* preamble = settablePreamble(call, refusal);
    if (preamble && !text::parseDecimal(argument, value)) {
        refusal = notANumber(argument);
        return nullptr;
    }
    return preamble;
}

// Returns a copy: writing to it changes no setting, which is why the set handlers go through
// settablePreamble.
Preamble preambleOfCall(const CommandCall& call) { return preambleOf(call.settings, *call.source); }

Refusal setXincr(CommandCall& call, std::string_view argument) {
    Refusal refusal;
    double value;
    Preamble* preamble = settableNumber(call, argument, value, refusal);
    if (!preamble) return refusal;
    // Tested before anything is stored, so a refused value leaves the old increment in place.
    if (value <= 0) return outOfRange("not positive", argument);
    preamble->xincr = value;
    return ok();
}
CommandReply getXincr(const CommandCall& call) { return {realText(preambleOfCall(call).xincr)}; }

// YMULT and YOFF as the data are sent: per point value, not per level.
Refusal setYmult(CommandCall& call, std::string_view argument) {
    Refusal refusal;
    double value;
    Preamble* preamble = settableNumber(call, argument, value, refusal);
    if (!preamble) return refusal;
    if (value <= 0) return outOfRange("not positive", argument);
    // Kept per level, so that the stored value does not depend on the data width; getYmult divides
    // by the scale again. With a scale of 256, a YMULT of 1E-3 is stored as 0.256 and reads back
    // as 1.0000E-03, but after a change to a scale of 1 it reads 2.5600E-01.
    preamble->ymult = value * pointScale(formatOf(call));
    return ok();
}
CommandReply getYmult(const CommandCall& call) {
    return {realText(preambleOfCall(call).ymult / pointScale(formatOf(call)))};
}

Refusal setYoff(CommandCall& call, std::string_view argument) {
    Refusal refusal;
    double value;
    Preamble* preamble = settableNumber(call, argument, value, refusal);
    if (!preamble) return refusal;
    const DataFormat& format = formatOf(call);
    // Undoes the formula in getYoff, then rounds to a whole level. With a zero of 128 and a scale
    // of 1, 138 is stored as 10 and reads back as 138. With a zero of 0 and a scale of 256, 300 is
    // stored as 1 and reads back as 256.
    double levels = std::round((value - levelZero(format)) / pointScale(format));
    // The limit applies to levels after the conversion, not to the number sent, and it keeps the
    // cast below within range.
    if (std::abs(levels) > 32767) return outOfRange("not a level", argument);
    preamble->yoff = int(levels);
    return ok();
}
CommandReply getYoff(const CommandCall& call) {
    const DataFormat& format = formatOf(call);
    return {integerReply(static_cast<long long>(preambleOfCall(call).yoff) * pointScale(format) + levelZero(format))};
}

Refusal setYzero(CommandCall& call, std::string_view argument) {
    Refusal refusal;
    double value;
    Preamble* preamble = settableNumber(call, argument, value, refusal);
    if (!preamble) return refusal;
    preamble->yzero = value;
    return ok();
}
CommandReply getYzero(const CommandCall& call) { return {realText(preambleOfCall(call).yzero)}; }

Refusal setPointFormat(CommandCall& call, std::string_view argument) {
    Refusal refusal;
    Preamble* preamble = settablePreamble(call, refusal);
    if (!preamble) return refusal;
    // Only the flag changes; levels already held are not rearranged. Once it is set, setCurve
    // accepts a curve for this reference only at an odd DATA:START.
    if (isKeyword(argument, "Y"))
        preamble->envelope = false;
    else if (isKeyword(argument, "ENV"))
        preamble->envelope = true;
    else
        return illegal("not Y or ENV", argument);
    return ok();
}
CommandReply getPointFormat(const CommandCall& call) { return {preambleOfCall(call).envelope ? "ENV" : "Y"}; }

CommandReply getPointCount(const CommandCall& call) {
    // Counts the points between DATA:START and DATA:STOP, not the whole record: with START 101 and
    // STOP 300, a curve of 1000 points gives 200.
    return {integerReply(transferRange(call.settings, curveLength(call.settings, *call.source)).count)};
}

CommandReply getPointOffset(const CommandCall&) { return {"0"}; }
CommandReply getXunit(const CommandCall&) { return {"\"s\""}; }
CommandReply getYunit(const CommandCall&) { return {"\"V\""}; }

// A line that says what the waveform is: "CH1, 5.0000E-01 V/div, 5.0000E-04 s/div, 1000 points".
CommandReply getWaveformId(const CommandCall& call) {
    Source source = *call.source;
    DWORD points = transferRange(call.settings, curveLength(call.settings, source)).count;
    std::string id = sourceName(source);
    // A reference gets no scales here. For the other sources, ymult is taken straight from the
    // preamble, per level, so the volts per division do not change with the data width as the
    // YMULT reply does.
    if (source.kind != SourceKind::reference) {
        Preamble preamble = preambleOfCall(call);
        id += ", " + realText(preamble.ymult * levelsPerDivision) + " V/div, " +
              realText(call.settings.secondsPerDivision) + " s/div";
    }
    id += ", " + std::to_string(points) + " points" + (preambleOfCall(call).envelope ? ", envelope" : "");
    return {"\"" + id + "\""};
}

// The order here is the order of the replies. Each name must match a row under WFMPre and a source
// in the table, as groupReply passes over names it cannot resolve.
const char* const sourcePreambleMembers[] = {"WFID",  "NR_PT",  "PT_FMT", "XUNIT", "XINCR",
                                             "PT_OFF", "YUNIT", "YMULT",  "YOFF",  "YZERO"};

std::vector<std::vector<std::string>> sourcePreamble(Source source) {
    std::vector<std::vector<std::string>> members;
    for (const char* member : sourcePreambleMembers) members.push_back({"WFMPRE", sourceName(source), member});
    return members;
}

CommandReply getSourcePreamble(const CommandCall& call) { return groupReply(call, sourcePreamble(*call.source)); }

// The format's part, then the data source's.
CommandReply getPreamble(const CommandCall& call) {
    // Five replies about the format come first, then the ten of sourcePreamble, each with its own
    // header when HEADER is on.
    std::vector<std::vector<std::string>> members{{"WFMPRE", "BYT_NR"},
                                                  {"WFMPRE", "BIT_NR"},
                                                  {"WFMPRE", "ENCDG"},
                                                  {"WFMPRE", "BN_FMT"},
                                                  {"WFMPRE", "BYT_OR"}};
    for (auto& member : sourcePreamble(call.settings.dataSource)) members.push_back(std::move(member));
    return groupReply(call, members);
}

// --- acquisition

Refusal setMode(CommandCall& call, std::string_view argument) {
    for (const ModeKeyword& name : modeKeywords) {
        if (!isKeyword(argument, name.keyword)) continue;
        call.settings.mode = name.mode;
        return ok();
    }
    return illegal("no such acquisition mode", argument);
}
CommandReply getMode(const CommandCall& call) {
    for (const ModeKeyword& name : modeKeywords)
        if (name.mode == call.settings.mode) return {keywordReply(name.keyword, call.settings.verbose)};
    // Reached when the present mode has no entry in modeKeywords. A mode added without its keyword
    // thus shows up as a device error and not as an empty reply.
    return {"", refuse(events::deviceError, "acquisition mode unknown")};
}

Refusal setEnvelopes(CommandCall& call, std::string_view argument) {
    DWORD count = 0;
    // The lower limit of 1 refuses 0, and also 0.4, which rounds to 0.
    if (Refusal refusal = parseCount(argument, count, 1); refusal.code) return refusal;
    call.settings.envelopes = count;
    return ok();
}
CommandReply getEnvelopes(const CommandCall& call) { return {integerReply(call.settings.envelopes)}; }

// --- curves

std::string emptinessOf(Source source) {
    return sourceName(source) + (source.kind == SourceKind::reference ? " is empty" : " is off");
}

// The data source between DATA:START and DATA:STOP in the data format.
CommandReply getCurve(const CommandCall& call) {
    Source source = call.settings.dataSource;
    // Asked before the curve is fetched, so a source that is off or empty gives a settings
    // conflict and not an empty block.
    if (!holdsData(call.settings, source)) return {"", refuse(events::settingsConflict, emptinessOf(source))};
    std::vector<int8_t> levels = curveOf(call.settings, source);
    Range range = transferRange(call.settings, DWORD(levels.size()));
    // The fault's prefix stands before the encoded curve and is not among the points passed to
    // encodeCurve. The points are the selected range, cut from the source's whole curve.
    return {call.faults.curvePrefix +
            encodeCurve(formatOf(call), levels.data() + range.first, range.count, call.faults.blockDigits)};
}

// A curve for the data target, placed from DATA:START on; it must fit.
Refusal setCurve(CommandCall& call, std::string_view) {
    // All checks come before the first write, so a refused curve leaves the reference's levels as
    // they were.
    const CurveCheck curve = checkCurve(formatOf(call), call.arguments);
    if (curve.refusal) return refuse(curve.refusal, curve.detail);
    Source target = call.settings.dataTarget;
    Reference& reference = call.settings.references[size_t(target.index)];
    if (reference.size == 0) return refuse(events::settingsConflict, sourceName(target) + " is not allocated");
    DWORD first = call.settings.dataStart - 1;
    // An envelope is (lower, upper) pairs on the record's pair boundaries.
    if (reference.preamble.envelope && first % 2 != 0)
        return refuse(events::settingsConflict, "an envelope curve at DATA:START " +
                                                    std::to_string(call.settings.dataStart) + " would split its pairs");
    // The first comparison guards the second: the subtraction is unsigned and would wrap if first
    // were larger than the size. In a reference of 500 points, START 401 has room for exactly 100
    // points; 101 are refused, and so is START 601 with any count.
    if (first > reference.size || curve.count > reference.size - first)
        return refuse(events::dataOutOfRange, std::to_string(curve.count) + " points from point " +
                                                  std::to_string(first + 1) + " do not fit the " +
                                                  std::to_string(reference.size) + " of " + sourceName(target));
    // The levels are laid out at the first curve, and must be before decodeCurve writes into them.
    // Points the first curve does not cover read as 0; a later curve replaces only its own part
    // and keeps the rest.
    if (!reference.written) reference.levels.assign(reference.size, 0);
    decodeCurve(formatOf(call), call.arguments, reference.levels.data() + first);
    // From now on SELECT can turn the reference on.
    reference.written = true;
    return ok();
}

// --- display and reference memory

Refusal setSelect(CommandCall& call, std::string_view argument) {
    bool on = false;
    if (Refusal refusal = parseBoolean(argument, on); refusal.code) return refusal;
    Source source = *call.source;
    switch (source.kind) {
    case SourceKind::channel: call.settings.channels[size_t(source.index)].on = on; break;
    case SourceKind::math: call.settings.maths[size_t(source.index)].on = on; break;
    case SourceKind::reference: {
        Reference& reference = call.settings.references[size_t(source.index)];
        // Only turning on is refused. Turning an empty reference off is accepted and changes
        // nothing that matters.
        if (on && !reference.written) return refuse(events::settingsConflict, emptinessOf(source));
        reference.shown = on;
        break;
    }
    }
    return ok();
}
CommandReply getSelect(const CommandCall& call) {
    Source source = *call.source;
    // A reference can hold a curve without being shown, so its own flag answers here.
    if (source.kind == SourceKind::reference)
        return {booleanReply(call.settings.references[size_t(source.index)].shown)};
    return {booleanReply(holdsData(call.settings, source))};
}

Refusal notAllocating(const CommandCall& call) {
    if (allocatesReferences(call.family)) return ok();
    return refuse(events::executionError, "the " + call.family.model + " does not allocate references");
}

// A new size loses what the reference held; the same size keeps it.
Refusal setAllocation(CommandCall& call, std::string_view argument) {
    if (Refusal refusal = notAllocating(call); refusal.code) return refusal;
    DWORD size = 0;
    if (Refusal refusal = parseCount(argument, size); refusal.code) return refusal;
    const auto& lengths = call.family.referenceLengths;
    // The size must be one that the family lists, so 0 is accepted only where the list has it.
    if (std::find(lengths.begin(), lengths.end(), size) == lengths.end())
        return outOfRange("record length not available", argument);
    Reference& reference = call.settings.references[size_t(call.source->index)];
    if (reference.size == size) return ok();
    // Replaces the whole reference, so the old levels, preamble, shown and written flags all go
    // back to their defaults. The size has to be set after this, or it would be lost too.
    reference = Reference{};
    reference.size = size;
    return ok();
}
CommandReply getAllocation(const CommandCall& call) {
    if (Refusal refusal = notAllocating(call); refusal.code) return {"", refusal};
    return {integerReply(call.settings.references[size_t(call.source->index)].size)};
}

// --- front panel

Refusal positiveNumber(std::string_view argument, double& value) {
    if (!text::parseDecimal(argument, value)) return notANumber(argument);
    // nearestStep takes the logarithm of the value, so 0 and negative numbers must stop here.
    if (value <= 0) return outOfRange("not positive", argument);
    return ok();
}

Refusal setTimeBase(CommandCall& call, std::string_view argument) {
    double value;
    if (Refusal refusal = positiveNumber(argument, value); refusal.code) return refusal;
    // The steps run from 1E-9 to 10 seconds. A sent 3E-4 is kept as 2E-4, and the query shows the
    // step, not the number sent: 2.0000E-04. A sent 100 becomes 10.
    call.settings.secondsPerDivision = nearestStep(value, -9, 1);
    return ok();
}
CommandReply getTimeBase(const CommandCall& call) { return {realText(call.settings.secondsPerDivision)}; }

Refusal setRecordLength(CommandCall& call, std::string_view argument) {
    DWORD length = 0;
    if (Refusal refusal = parseCount(argument, length); refusal.code) return refusal;
    // Any whole number from 2 to the model's maximum is taken, unlike a reference's size, which
    // must be one of the listed lengths.
    if (length < 2 || length > call.family.maxRecordLength) return outOfRange("record length not available", argument);
    call.settings.recordLength = length;
    return ok();
}
CommandReply getRecordLength(const CommandCall& call) { return {integerReply(call.settings.recordLength)}; }

Refusal setVoltsPerDivision(CommandCall& call, std::string_view argument) {
    double value;
    if (Refusal refusal = positiveNumber(argument, value); refusal.code) return refusal;
    // The steps run from 1E-3 to 10 volts, so 0.3 is kept as 0.2.
    call.settings.channels[size_t(call.source->index)].voltsPerDivision = nearestStep(value, -3, 1);
    return ok();
}
CommandReply getVoltsPerDivision(const CommandCall& call) {
    return {realText(call.settings.channels[size_t(call.source->index)].voltsPerDivision)};
}

// The vertical position in divisions, kept as YOFF levels within +-125.
Refusal setVerticalPosition(CommandCall& call, std::string_view argument) {
    double divisions;
    if (!text::parseDecimal(argument, divisions)) return notANumber(argument);
    // Stored in whole levels, so the query can differ a little from what was sent: at 25 levels
    // per division, say, 1.23 gives 30.75, is kept as 31 and reads back as 1.2400E+00. The clamp
    // comes before the cast to int, so a far too large position is set to the limit and not
    // refused.
    double levels =
        std::clamp(std::round(divisions * levelsPerDivision), double(-largestOffset), double(largestOffset));
    call.settings.channels[size_t(call.source->index)].offsetLevels = int(levels);
    return ok();
}
CommandReply getVerticalPosition(const CommandCall& call) {
    return {realText(double(call.settings.channels[size_t(call.source->index)].offsetLevels) / levelsPerDivision)};
}

const std::vector<CommandEntry>& commandTable() {
    using enum ReplyHeader;
    // Built at the first call and never changed afterwards, since a ResolvedCommand keeps a
    // pointer to its entry and sameCommand compares these pointers. resolve takes the first row
    // that matches, so two rows must not fit the same header. A handler that uses the call's
    // source belongs only in a row with a placeholder. Rows without a set handler leave the
    // argument count at its default, which is then not looked at.
    static const std::vector<CommandEntry> table{
        {{"*IDN"}, nullptr, getCommonIdentity, never},
        {{"*RST"}, reset, nullptr, never, 0},
        {{"*CLS"}, clearAll, nullptr, never, 0},
        {{"*ESR"}, nullptr, getEventStatus, never},
        {{"*ESE"}, setEventEnable, getEventEnable, never},
        {{"*SRE"}, setServiceEnable, getServiceEnable, never},
        {{"*STB"}, nullptr, getStatusByte, never},
        {{"*OPC"}, operationComplete, getOperationComplete, never, 0},
        {{"*WAI"}, waitToContinue, nullptr, never, 0},
        {{"*TST"}, nullptr, getSelfTest, never},
        {{"EVENT"}, nullptr, getEvent},
        {{"EVMsg"}, nullptr, getEventMessage},
        {{"ALLEv"}, nullptr, getAllEvents},
        {{"BUSY"}, nullptr, getBusy},
        {{"ID"}, nullptr, getIdentity, always},
        {{"HEADer"}, setHeader, getHeader},
        {{"VERBose"}, setVerbose, getVerbose},
        {{"DATa"}, nullptr, getDataSettings, never},
        {{"DATa", "ENCdg"}, setEncoding, getEncoding},
        {{"DATa", "SOUrce"}, setDataSource, getDataSource},
        {{"DATa", "TARget"}, setDataTarget, getDataTarget},
        {{"DATa", "STARt"}, setDataStart, getDataStart},
        {{"DATa", "STOP"}, setDataStop, getDataStop},
        {{"DATa", "WIDth"}, setWidth, getWidth},
        {{"WFMPre"}, nullptr, getPreamble, never},
        {{"WFMPre", "BYT_Nr"}, setByteCount, getByteCount},
        {{"WFMPre", "BIT_Nr"}, nullptr, getBitCount},
        {{"WFMPre", "ENCdg"}, nullptr, getPreambleEncoding},
        {{"WFMPre", "BN_Fmt"}, nullptr, getNumberFormat},
        {{"WFMPre", "BYT_Or"}, nullptr, getByteOrder},
        {{"WFMPre", anySource}, nullptr, getSourcePreamble, never},
        {{"WFMPre", anySource, "WFId"}, nullptr, getWaveformId},
        {{"WFMPre", anySource, "XINcr"}, setXincr, getXincr},
        {{"WFMPre", anySource, "XUNit"}, nullptr, getXunit},
        {{"WFMPre", anySource, "PT_Off"}, nullptr, getPointOffset},
        {{"WFMPre", anySource, "YMUlt"}, setYmult, getYmult},
        {{"WFMPre", anySource, "YOFf"}, setYoff, getYoff},
        {{"WFMPre", anySource, "YZEro"}, setYzero, getYzero},
        {{"WFMPre", anySource, "YUNit"}, nullptr, getYunit},
        {{"WFMPre", anySource, "PT_Fmt"}, setPointFormat, getPointFormat},
        {{"WFMPre", anySource, "NR_Pt"}, nullptr, getPointCount},
        {{"ACQuire", "MODe"}, setMode, getMode},
        {{"ACQuire", "NUMENv"}, setEnvelopes, getEnvelopes},
        {{"CURVe"}, setCurve, getCurve, asSet, -1},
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
        // VERBOSE affects only the keywords; a source name is written the same way in both forms.
        // The header is built from the pattern, so it does not repeat the abbreviations or letter
        // case the client used.
        header += isPlaceholder(element) ? sourceName(*command.source) : keywordReply(element, verbose);
    }
    return header;
}

std::optional<ResolvedCommand> resolve(const Family& family, const ProgramUnit& unit) {
    for (const CommandEntry& entry : commandTable()) {
        // A header must match a row over its whole length; a path that is only the start of a
        // longer one does not resolve to it.
        if (entry.pattern.size() != unit.path.size()) continue;
        // Made anew for every row, so that a source or partial header text from a row that failed
        // does not carry over to the next.
        ResolvedCommand command{&entry, std::nullopt, "", ""};
        bool matches = true;
        for (size_t i = 0; i < entry.pattern.size() && matches; ++i) {
            std::string_view element = entry.pattern[i];
            const std::string& mnemonic = unit.path[i];
            if (!command.canonical.empty()) command.canonical += ':';
            if (isPlaceholder(element)) {
                command.source = findSource(family, mnemonic);
                // Tells a source the model lacks from a word that is no source. CH4 on a model
                // with two channels still resolves, with missingSource set and source empty, so
                // the client hears of missing hardware and not of an undefined header. The index 0
                // below only fills the place, as fits looks at the kind alone.
                auto kind = sourceKindOf(mnemonic);
                if (command.source) {
                    matches = fits(element, *command.source);
                    command.canonical += sourceName(*command.source);
                } else if (kind && fits(element, Source{*kind, 0})) {
                    command.missingSource = upper(mnemonic);
                    command.canonical += command.missingSource;
                } else {
                    matches = false;
                }
            } else {
                matches = isKeyword(mnemonic, element);
                // The long form is used whatever was sent, so that different spellings of one
                // header give equal canonical texts for sameCommand.
                command.canonical += upper(element);
            }
        }
        if (!matches) continue;
        // Keeps a query apart from the command with the same header, since both come from one
        // table entry.
        if (unit.query) command.canonical += '?';
        return command;
    }
    return std::nullopt;
}

Refusal checkArguments(const CommandEntry& entry, size_t given) {
    // With -1, one or more arguments pass. For a command that takes one, none is a missing
    // parameter and two are not allowed; for *RST, which takes none, a single argument is already
    // too many.
    if (entry.arguments == -1 ? given > 0 : given == size_t(entry.arguments)) return ok();
    if (given == 0) return refuse(events::missingParameter, "");
    return refuse(events::parameterNotAllowed, std::to_string(given) + " arguments");
}

}  // namespace

std::optional<ResolvedCommand> resolveCommand(const Family& family, const ProgramUnit& unit) {
    return resolve(family, unit);
}

UnitResult executeCommand(Instrument& instrument, const ResolvedCommand& command, const ProgramUnit& unit) {
    const CommandEntry& entry = *command.entry;
    CommandCall call{instrument, instrument.family, instrument.settings, instrument.faults, command.source,
                     unit.arguments};
    // A refusal names the command it refuses.
    auto refused = [&](Refusal refusal) -> UnitResult {
        // The command DATA:WIDTH 3 gives the detail DATA:WIDTH: out of range: '3'. Without a
        // detail, the canonical header stands alone.
        refusal.detail = command.canonical + (refusal.detail.empty() ? "" : ": " + refusal.detail);
        return {std::nullopt, std::move(refusal)};
    };
    // Has to come before any handler runs, because the source is empty in this case and the
    // handlers dereference it.
    if (!command.missingSource.empty())
        return refused(refuse(events::hardwareMissing, "no " + command.missingSource + " on the " + instrument.family.model));
    if (unit.query) {
        // A query's arguments are not counted, and the get handlers do not look at them.
        if (!entry.get) return refused(refuse(events::undefinedHeader, "no query"));
        CommandReply reply = entry.get(call);
        if (reply.refusal.code) return refused(reply.refusal);
        // With VERBOSE on, DATA:WIDTH? at width 1 gives DATA:WIDTH 1 when HEADER is on and just 1
        // when it is off, while ID? carries its header in both cases.
        bool header = entry.header == ReplyHeader::always ||
                      (entry.header == ReplyHeader::asSet && instrument.settings.header);
        if (!header) return {std::move(reply.value), {}};
        return {replyHeader(command, instrument.settings.verbose) + " " + reply.value, {}};
    }
    if (!entry.set) return refused(refuse(events::undefinedHeader, "query only"));
    // Counted before the handler is called, so a set handler of a row that takes one argument can
    // rely on having it.
    if (Refusal refusal = checkArguments(entry, unit.arguments.size()); refusal.code) return refused(refusal);
    Refusal refusal = entry.set(call, unit.arguments.empty() ? std::string_view() : unit.arguments.front());
    if (refusal.code) return refused(refusal);
    return {};
}

void resetSettings(const Family& family, ScopeSettings& settings) {
    // A reset keeps the header and verbose switches and the references with their sizes, curves
    // and preambles; everything else returns to the family's defaults, the data source and target
    // included. The references are moved out before settings is overwritten, or they would be
    // lost.
    ScopeSettings fresh = defaultSettings(family);
    fresh.header = settings.header;
    fresh.verbose = settings.verbose;
    fresh.references = std::move(settings.references);
    settings = std::move(fresh);
}

std::optional<ResolvedCommand> resolveQuery(const Family& family, std::string_view query) {
    std::vector<ProgramUnit> units = splitMessage(query);
    // Text with several units, or with a command and no query, gives nothing. A query for a source
    // the model lacks does resolve, with its missingSource set.
    if (units.size() != 1 || !units.front().query) return std::nullopt;
    return resolveCommand(family, units.front());
}

// The table's entries are apart in their canonical headers, so the entry settles
// most comparisons without looking at the text.
bool sameCommand(const ResolvedCommand& a, const ResolvedCommand& b) {
    // The text is still needed when the entries are equal, because one entry serves every source:
    // CH1:SCALE? and CH2:SCALE? differ only there.
    return a.entry == b.entry && a.canonical == b.canonical;
}

}  // namespace sim
