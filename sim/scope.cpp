/*
 * Turns bytes that arrive on an interface into replies and events. receive gathers bytes until
 * END, execute then runs the message's units in order and fills the exchange's output, and give
 * hands that output out in pieces, with sent marking how far it has gone. The GPIB port and every
 * ScopeInterface pass their own Exchange through these same functions, while settings, faults and
 * status are shared. A change to an output queue or its read position is followed by
 * outputChanged, because MAV is worked out from the GPIB port's exchange.
 */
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

}  // namespace

// The family is held by reference, so it must outlive the scope.
Scope::Scope(const Family& family) : family_(family), settings_(defaultSettings(family)) {}

Status& Scope::status() { return status_; }
void Scope::reportEventsTo(std::function<void(const Event&)> report) { status_.report = std::move(report); }

const Family& Scope::family() const { return family_; }
ScopeSettings& Scope::settings() { return settings_; }
Faults& Scope::faults() { return faults_; }
const std::vector<std::string>& Scope::errors() const { return errors_; }
void Scope::clearErrors() { errors_.clear(); }

bool Scope::responds() const { return !faults_.silent; }

bool Scope::listen(const BYTE* bytes, DWORD count, bool end) { return receive(gpib_, bytes, count, end); }
Talk Scope::talk(BYTE* buffer, DWORD count) { return give(gpib_, buffer, count); }
void Scope::clear() { drop(gpib_); }

bool Scope::receive(Exchange& exchange, const BYTE* bytes, DWORD count, bool end) {
    if (count == 0) return true;
    if (!exchange.receiving) {
        // Counted once per message, at its first piece: with 2 the next message is taken and the
        // one after it refused, and the count then rests at 0, which refuses nothing. A refusal
        // leaves the exchange as it was, unread reply included.
        if (faults_.refuseMessage > 0 && --faults_.refuseMessage == 0) return false;
        // Tested before the clearing below, which would hide the unread part. A reply read only in
        // part counts as unread too.
        if (exchange.sent < output(exchange).size())
            raiseEvent(events::queryInterrupted, "an unread reply dropped by a new message");
        exchange.output.clear();
        exchange.overrideOutput.reset();
        exchange.sent = 0;
        outputChanged();
        exchange.receiving = true;
    }
    // Once set, overflow lasts until END, so the remaining pieces are dropped and no part of the
    // message runs.
    if (exchange.input.size() + count > largestMessage) exchange.overflow = true;
    if (!exchange.overflow) exchange.input.append(reinterpret_cast<const char*>(bytes), count);
    if (!end) return true;
    if (exchange.overflow)
        raiseEvent(events::deviceError, "input buffer overrun: a message longer than " +
                                            std::to_string(largestMessage) + " bytes ignored");
    else
        execute(exchange.input, exchange);
    exchange.input.clear();
    exchange.receiving = false;
    exchange.overflow = false;
    return true;
}

Talk Scope::give(Exchange& exchange, BYTE* buffer, DWORD count) {
    const std::string& output = this->output(exchange);
    size_t available = output.size() - exchange.sent;
    if (available == 0) {
        raiseEvent(events::queryUnterminated, "a read with no reply to give");
        return {0, false};
    }
    size_t given = std::min<size_t>(count, available);
    bool stopsEarly = false;
    DWORD stopAt = faults_.shortReadAfter;
    // Cuts one read per reply. With shortReadAfter 10, a reply of 25 bytes read 16 at a time comes
    // as 10 and then 15: after the cut, sent is no longer below stopAt.
    if (stopAt > 0 && !exchange.shortReadDone && exchange.sent < stopAt && exchange.sent + given > stopAt) {
        given = stopAt - exchange.sent;
        stopsEarly = true;
        exchange.shortReadDone = true;
    }
    std::memcpy(buffer, output.data() + exchange.sent, given);
    exchange.sent += given;
    // END goes with the last byte, so a smaller read returns without it and the next one
    // continues. A cut read with shortReadEnds carries END although bytes still wait.
    bool end = given > 0 && (exchange.sent == output.size() || (stopsEarly && faults_.shortReadEnds));
    outputChanged();
    return {DWORD(given), end};
}

// Forgets the message and the reply, but leaves the event queue, the registers and the settings
// alone.
void Scope::drop(Exchange& exchange) {
    exchange.input.clear();
    exchange.receiving = false;
    exchange.overflow = false;
    exchange.output.clear();
    exchange.overrideOutput.reset();
    exchange.sent = 0;
    outputChanged();
}

BYTE Scope::serialPoll() { return serialPollByte(status_); }
bool Scope::requestsService() const { return status_.requestingService; }

const std::string& Scope::output(const Exchange& exchange) {
    return exchange.overrideOutput ? *exchange.overrideOutput : exchange.output;
}

void Scope::execute(const std::string& message, Exchange& exchange) {
    size_t replies = 0;
    // The last overridden query of a message wins, and its text replaces the whole reply, with no
    // line feed added.
    const std::shared_ptr<const std::string>* override = nullptr;
    Instrument instrument{family_, settings_, status_, faults_};
    for (const ProgramUnit& unit : splitMessage(message)) {
        const std::optional<ResolvedCommand> command = resolveCommand(family_, unit);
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
            // An overridden query's own reply would be thrown away: it is not worked out.
            if (auto text = overrideFor(*command)) {
                override = text;
                continue;
            }
            // A suppressed query is not run at all, so its side effects are missing too: *ESR?
            // then does not clear the register.
            if (suppressed(*command)) continue;
        }
        UnitResult result = executeCommand(instrument, *command, unit);
        if (result.refusal.code) raiseEvent(result.refusal.code, std::move(result.refusal.detail));
        if (result.reply) addReply(exchange, std::move(*result.reply), replies++);
    }
    exchange.shortReadDone = false;
    if (override) {
        exchange.output.clear();
        // Shares ownership of the text, so it can still be read after the fault list changes.
        exchange.overrideOutput = *override;
    } else if (replies > 0 && !faults_.missingTerminator) {
        exchange.output += '\n';
    }
    // Sets MAV back to the GPIB port's state, since the loop set it for this message, whichever
    // interface sent it.
    outputChanged();
}

// The replies go straight into the output queue, emptied when the message came.
void Scope::addReply(Exchange& exchange, std::string&& reply, size_t before) {
    if (before == 0) {
        exchange.output = std::move(reply);
        return;
    }
    exchange.output += ';';
    exchange.output += reply;
}

void Scope::raiseEvent(int code, std::string detail) {
    Event event{code, std::move(detail)};
    // Keeps the first 100, not the latest; later events still reach the status. The text is made
    // before the event is moved away.
    if (errors_.size() < errorsKept) errors_.push_back(eventMessage(event));
    raise(status_, std::move(event));
}

void Scope::outputChanged() {
    status_.messageAvailable = gpib_.sent < output(gpib_).size();
    settle(status_);
}

// The fault lists are the test's to change at any time: their texts are read at
// every query.
bool Scope::suppressed(const ResolvedCommand& command) const {
    return std::any_of(faults_.noReply.begin(), faults_.noReply.end(), [&](const std::string& query) {
        const auto& silenced = faultQuery(query);
        return silenced && sameCommand(*silenced, command);
    });
}

const std::shared_ptr<const std::string>* Scope::overrideFor(const ResolvedCommand& command) const {
    for (const Faults::ReplyOverride& entry : faults_.replyOverrides)
        if (const auto& overridden = faultQuery(entry.query); overridden && sameCommand(*overridden, command))
            return &entry.reply;
    return nullptr;
}

const std::optional<ResolvedCommand>& Scope::faultQuery(const std::string& query) const {
    if (auto known = faultQueries_.find(query); known != faultQueries_.end()) return known->second;
    if (faultQueries_.size() >= 256) faultQueries_.clear();  // a test's few, bounded anyway
    // A query that resolves to nothing is remembered as well. The returned reference lasts until
    // the map is cleared, so use it before looking up another query.
    return faultQueries_.emplace(query, resolveQuery(family_, query)).first->second;
}

ScopeInterface::ScopeInterface(Scope& scope) : scope_(&scope) {}

Scope& ScopeInterface::scope() const { return *scope_; }

bool ScopeInterface::listen(const BYTE* bytes, DWORD count, bool end) {
    return scope_->responds() && scope_->receive(exchange_, bytes, count, end);
}

Talk ScopeInterface::talk(BYTE* buffer, DWORD count) {
    // Returns before give, so reading a silent scope raises no Query UNTERMINATED.
    if (!scope_->responds()) return {};
    return scope_->give(exchange_, buffer, count);
}

void ScopeInterface::clear() { scope_->drop(exchange_); }

size_t ScopeInterface::replyWaiting() const { return Scope::output(exchange_).size() - exchange_.sent; }

// The cast gives nullptr for a device that is no scope, too.
Scope* scopeAt(int board, BusAddress address) { return dynamic_cast<Scope*>(bus(board).deviceAt(address)); }

}  // namespace sim
