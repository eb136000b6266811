#include "sim/scope.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "sim/message.h"
#include "sim/scope_commands.h"
#include "sim/short_text.h"
#include "sim/words.h"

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

// In registers (sim/words.h).
Talk talkOf(DWORD count, bool end) {
    static_assert(offsetof(Talk, end) == 4 && sizeof(Talk) == 8);
    return fromWords<Talk>(firstWord(count, uint32_t(end)));
}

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
        return talkOf(0, false);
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
    return talkOf(DWORD(given), end);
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
        // In place of the long message before, most likely the same command with other
        // data: the units keep their room, and a unit with the header of the one it
        // replaces keeps its command.
        splitMessage(message, longUnits_);
        parsedLong_.resize(longUnits_.size());
        for (size_t i = 0; i < longUnits_.size(); ++i) {
            ParsedUnit& parsedUnit = parsedLong_[i];
            const bool sameHeader =
                parsedUnit.unit.query == longUnits_[i].query && parsedUnit.unit.path == longUnits_[i].path;
            std::swap(parsedUnit.unit, longUnits_[i]);
            if (!sameHeader) parsedUnit.command = resolved(parsedUnit.unit);
        }
        return parsedLong_;
    }
    static_assert(std::tuple_size_v<decltype(keptSlots_)> >= 2 * messagesKept &&
                  std::has_single_bit(std::tuple_size_v<decltype(keptSlots_)>));
    const size_t hash = textHash(message);
    const size_t mask = keptSlots_.size() - 1;
    size_t slot = hash & mask;
    for (; keptSlots_[slot] != 0; slot = (slot + 1) & mask) {
        const KeptMessage& kept = *keptMessages_[keptSlots_[slot] - 1];
        if (kept.hash == hash && sameText(kept.text, message)) return kept.units;
    }
    if (keptMessages_.size() >= messagesKept) {
        keptMessages_.clear();
        keptSlots_.fill(0);
        slot = hash & mask;
    }
    // The units' arguments view the kept copy of the text, which stays where it is.
    keptMessages_.push_back(std::make_unique<KeptMessage>(KeptMessage{message, hash, {}}));
    keptSlots_[slot] = uint16_t(keptMessages_.size());
    KeptMessage& kept = *keptMessages_.back();
    split(kept.text, kept.units);
    return kept.units;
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
    size_t replies = 0;
    const std::shared_ptr<const std::string>* override = nullptr;
    Instrument instrument{family_, settings_, status_, faults_};
    // Only a query consults the fault lists: a message of settings leaves them be.
    bool faultQueriesResolved = false;
    for (const ParsedUnit& parsedUnit : parsed(message)) {
        const ProgramUnit& unit = parsedUnit.unit;
        const std::optional<ResolvedCommand>& command = parsedUnit.command;
        // MAV while the message's replies wait, for *STB? among them.
        status_.messageAvailable = replies > 0;
        if (!command) {
            std::string header;
            for (const std::string& mnemonic : unit.path) header += (header.empty() ? "" : ":") + mnemonic;
            header += unit.query ? "?" : "";
            if (header.size() > longestHeaderShown) header = header.substr(0, longestHeaderShown) + "...";
            raiseEvent(events::undefinedHeader, header);
            continue;
        }
        if (unit.query) {
            if (!faultQueriesResolved) {
                resolveFaultQueries();
                faultQueriesResolved = true;
            }
            // An overridden query's own reply would be thrown away: it is not worked out.
            if (auto text = overrideFor(*command)) {
                override = text;
                continue;
            }
            if (suppressed(*command)) continue;
        }
        UnitResult result = executeCommand(instrument, *command, unit);
        if (result.refusal.code) raiseEvent(result.refusal.code, std::move(result.refusal.detail));
        if (result.reply) addReply(std::move(*result.reply), replies++);
    }
    shortReadDone_ = false;
    if (override) {
        output_.clear();
        overrideOutput_ = *override;
    } else if (replies > 0 && !faults_.missingTerminator) {
        output_ += '\n';
    }
    outputChanged();
}

// The replies go straight into the output queue, which keeps its room from message
// to message.
void Scope::addReply(std::string&& reply, size_t before) {
    // A reply can be a whole curve block: a first one larger than that room becomes
    // the output as it is.
    if (before == 0 && reply.size() > output_.capacity()) {
        output_ = std::move(reply);
        return;
    }
    if (before > 0) output_ += ';';
    output_ += reply;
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

void Scope::resolveFaultQueries() {
    // The lists are the test's to change at any time: a text that is not the one
    // resolved in its place is resolved again. Most often none is, and the look is
    // a few word compares.
    auto follow = [&](std::vector<FaultQuery>& queries, size_t count, auto textAt) {
        if (queries.size() != count) queries.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const std::string& text = textAt(i);
            if (!sameText(queries[i].text, text)) [[unlikely]]
                resolveFaultQuery(queries[i], text);
        }
    };
    follow(overrideQueries_, faults_.replyOverrides.size(),
           [&](size_t i) -> const std::string& { return faults_.replyOverrides[i].query; });
    follow(silencedQueries_, faults_.noReply.size(), [&](size_t i) -> const std::string& { return faults_.noReply[i]; });
}

// Apart from the look above, which it would only make heavier.
void Scope::resolveFaultQuery(FaultQuery& query, const std::string& text) { query = {text, resolveQuery(family_, text)}; }

bool Scope::suppressed(const ResolvedCommand& command) const {
    return std::any_of(silencedQueries_.begin(), silencedQueries_.end(), [&](const FaultQuery& query) {
        return query.command && sameCommand(*query.command, command);
    });
}

const std::shared_ptr<const std::string>* Scope::overrideFor(const ResolvedCommand& command) const {
    for (size_t i = 0; i < overrideQueries_.size(); ++i)
        if (overrideQueries_[i].command && sameCommand(*overrideQueries_[i].command, command))
            return &faults_.replyOverrides[i].reply;
    return nullptr;
}

Scope* scopeAt(int board, BusAddress address) { return dynamic_cast<Scope*>(bus(board).deviceAt(address)); }

}  // namespace sim
