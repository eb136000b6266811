#include "sim/scope.h"

#include <algorithm>
#include <cstring>

#include "sim/message.h"
#include "sim/scope_commands.h"

namespace sim {

namespace {

// Far more than the largest curve block a reference takes.
constexpr size_t largestMessage = 1 << 20;
constexpr size_t errorsKept = 100;
// An unknown header is named by its start in the event.
constexpr size_t longestHeaderShown = 40;
// Messages kept split and resolved: the longest, and how many (of them, and of
// headers) before they are all dropped, so that a client that never repeats itself
// does not make the scope grow.
constexpr size_t longestKeptMessage = 256;
constexpr size_t messagesKept = 256;

}  // namespace

Scope::Scope(const Family& family) : family_(family), settings_(defaultSettings(family)) {}

Status& Scope::status() { return status_; }
void Scope::reportEventsTo(std::function<void(const Event&)> report) { status_.report = std::move(report); }

const Family& Scope::family() const { return family_; }
ScopeSettings& Scope::settings() { return settings_; }
Faults& Scope::faults() { return faults_; }
const std::vector<std::string>& Scope::errors() const { return errors_; }
void Scope::clearErrors() { errors_.clear(); }

bool Scope::responds() const { return !faults_.silent; }

bool Scope::listen(const BYTE* bytes, DWORD count, bool end) {
    if (count == 0) return true;
    if (!receiving_) {
        if (faults_.refuseMessage > 0 && --faults_.refuseMessage == 0) return false;
        if (sent_ < output().size())
            raiseEvent(events::queryInterrupted, "an unread reply dropped by a new message");
        output_.clear();
        overrideOutput_.reset();
        sent_ = 0;
        outputChanged();
        receiving_ = true;
    }
    if (input_.size() + count > largestMessage) overflow_ = true;
    if (!overflow_) input_.append(reinterpret_cast<const char*>(bytes), count);
    if (!end) return true;
    if (overflow_)
        raiseEvent(events::deviceError, "input buffer overrun: a message longer than " +
                                            std::to_string(largestMessage) + " bytes ignored");
    else
        execute(input_);
    input_.clear();
    receiving_ = false;
    overflow_ = false;
    return true;
}

Talk Scope::talk(BYTE* buffer, DWORD count) {
    const std::string& output = this->output();
    size_t available = output.size() - sent_;
    if (available == 0) {
        raiseEvent(events::queryUnterminated, "a read with no reply to give");
        return {};
    }
    size_t given = std::min<size_t>(count, available);
    bool stopsEarly = false;
    DWORD stopAt = faults_.shortReadAfter;
    if (stopAt > 0 && !shortReadDone_ && sent_ < stopAt && sent_ + given > stopAt) {
        given = stopAt - sent_;
        stopsEarly = true;
        shortReadDone_ = true;
    }
    std::memcpy(buffer, output.data() + sent_, given);
    sent_ += given;
    bool end = given > 0 && (sent_ == output.size() || (stopsEarly && faults_.shortReadEnds));
    outputChanged();
    return {DWORD(given), end};
}

void Scope::clear() {
    input_.clear();
    receiving_ = false;
    overflow_ = false;
    output_.clear();
    overrideOutput_.reset();
    sent_ = 0;
    outputChanged();
}

BYTE Scope::serialPoll() { return serialPollByte(status_); }
bool Scope::requestsService() const { return status_.requestingService; }

const std::string& Scope::output() const { return overrideOutput_ ? *overrideOutput_ : output_; }

const std::vector<Scope::ParsedUnit>& Scope::parsed(const std::string& message) {
    auto split = [&](std::string_view text, std::vector<ParsedUnit>& units) {
        for (ProgramUnit& unit : splitMessage(text)) {
            auto command = resolved(unit);
            units.push_back({std::move(unit), std::move(command)});
        }
    };
    if (message.size() > longestKeptMessage) {
        parsedLong_.clear();
        split(message, parsedLong_);
        return parsedLong_;
    }
    if (auto known = parsedMessages_.find(message); known != parsedMessages_.end()) return known->second;
    if (parsedMessages_.size() >= messagesKept) parsedMessages_.clear();
    // The units' arguments view the kept copy of the text, which stays where it is.
    auto& [text, units] = *parsedMessages_.emplace(message, std::vector<ParsedUnit>{}).first;
    split(text, units);
    return units;
}

std::optional<ResolvedCommand> Scope::resolved(const ProgramUnit& unit) {
    std::string header;
    for (const std::string& mnemonic : unit.path) header += mnemonic + ':';
    header += unit.query ? "?" : "";
    if (auto known = resolvedHeaders_.find(header); known != resolvedHeaders_.end()) return known->second;
    if (resolvedHeaders_.size() >= messagesKept) resolvedHeaders_.clear();
    return resolvedHeaders_.emplace(std::move(header), resolveCommand(family_, unit)).first->second;
}

void Scope::execute(const std::string& message) {
    std::vector<std::string> replies;
    std::shared_ptr<const std::string> override;
    Instrument instrument{family_, settings_, status_, faults_};
    for (const ParsedUnit& parsedUnit : parsed(message)) {
        const ProgramUnit& unit = parsedUnit.unit;
        const std::optional<ResolvedCommand>& command = parsedUnit.command;
        // MAV while the message's replies wait, for *STB? among them.
        status_.messageAvailable = !replies.empty();
        if (!command) {
            std::string header;
            for (const std::string& mnemonic : unit.path) header += (header.empty() ? "" : ":") + mnemonic;
            header += unit.query ? "?" : "";
            if (header.size() > longestHeaderShown) header = header.substr(0, longestHeaderShown) + "...";
            raiseEvent(events::undefinedHeader, header);
            continue;
        }
        if (unit.query) {
            // An overridden query's own reply would be thrown away: it is not worked out.
            if (auto text = overrideFor(command->canonical)) {
                override = std::move(text);
                continue;
            }
            if (suppressed(command->canonical)) continue;
        }
        UnitResult result = executeCommand(instrument, *command, unit);
        if (result.refusal.code) raiseEvent(result.refusal.code, std::move(result.refusal.detail));
        if (result.reply) replies.push_back(std::move(*result.reply));
    }
    shortReadDone_ = false;
    if (override) {
        overrideOutput_ = std::move(override);
    } else if (replies.size() == 1) {
        // A reply can be a whole curve block: a lone one becomes the output as it is.
        output_ = std::move(replies.front());
        if (!faults_.missingTerminator) output_ += '\n';
    } else if (!replies.empty()) {
        // Several are each copied once, into room made for all.
        size_t length = replies.size();
        for (const std::string& reply : replies) length += reply.size();
        output_.reserve(length);
        for (size_t i = 0; i < replies.size(); ++i) {
            if (i) output_ += ';';
            output_ += replies[i];
        }
        if (!faults_.missingTerminator) output_ += '\n';
    }
    outputChanged();
}

void Scope::raiseEvent(int code, std::string detail) {
    Event event{code, std::move(detail)};
    if (errors_.size() < errorsKept) errors_.push_back(eventMessage(event));
    raise(status_, std::move(event));
}

void Scope::outputChanged() {
    status_.messageAvailable = sent_ < output().size();
    settle(status_);
}

bool Scope::suppressed(const std::string& canonical) const {
    return std::any_of(faults_.noReply.begin(), faults_.noReply.end(),
                       [&](const std::string& query) { return canonicalQuery(family_, query) == canonical; });
}

std::shared_ptr<const std::string> Scope::overrideFor(const std::string& canonical) {
    for (const Faults::ReplyOverride& entry : faults_.replyOverrides) {
        auto known = std::find_if(canonicalOverrides_.begin(), canonicalOverrides_.end(),
                                  [&](const auto& pair) { return pair.first == entry.query; });
        if (known == canonicalOverrides_.end())
            known = canonicalOverrides_.insert(known, {entry.query, canonicalQuery(family_, entry.query)});
        if (known->second == canonical) return entry.reply;
    }
    return nullptr;
}

Scope* scopeAt(int board, BusAddress address) { return dynamic_cast<Scope*>(bus(board).deviceAt(address)); }

}  // namespace sim
