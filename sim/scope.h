// A simulated KVX scope as a device on the simulated bus. A message is complete when
// its last byte carries END; the scope then runs its units and puts the replies of
// its queries, joined by ';' and ended by a line feed, in the output queue. The
// reply waits there across untalk, unlisten and any re-addressing, for reads of any
// size. A new message before the reply was read drops it (Query INTERRUPTED); a read
// with nothing to say gives nothing (Query UNTERMINATED). Every refusal and event
// goes to the event queue and the status registers (sim/status.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/bus.h"
#include "sim/faults.h"
#include "sim/message.h"
#include "sim/scope_commands.h"
#include "sim/scope_settings.h"
#include "sim/status.h"

namespace sim {

class Scope : public Device {
public:
    explicit Scope(const Family& family);
    // The kept messages' units view the kept texts, which a move keeps in place and
    // a copy would not.
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Scope(Scope&&) = default;

    const Family& family() const;
    ScopeSettings& settings();
    Faults& faults();
    Status& status();
    // The error events raised since the scope was made or clearErrors(), as EVMSG?
    // gives them (113,"Undefined header; FOO?"), whether a client read them or not;
    // at most 100 are kept.
    const std::vector<std::string>& errors() const;
    void clearErrors();
    // Told of every event as it is raised; nullptr for nobody.
    void reportEventsTo(std::function<void(const Event&)> report);

    bool responds() const override;
    bool listen(const BYTE* bytes, DWORD count, bool end) override;
    Talk talk(BYTE* buffer, DWORD count) override;
    void clear() override;
    BYTE serialPoll() override;
    bool requestsService() const override;

private:
    // A unit of a message with its command in the family's table (nothing when the
    // header is unknown).
    struct ParsedUnit {
        ProgramUnit unit;
        std::optional<ResolvedCommand> command;
    };
    // The message split and resolved; short messages (every query and setting a
    // client repeats) are worked out once and kept.
    const std::vector<ParsedUnit>& parsed(const std::string& message);
    // The unit's command, its header resolved once and kept.
    std::optional<ResolvedCommand> resolved(const ProgramUnit& unit);
    void execute(const std::string& message);
    // A query's reply joined to the message's replies before it (`before` of them).
    void addReply(std::string&& reply, size_t before);
    void raiseEvent(int code, std::string detail);
    void outputChanged();
    // The queries of the fault lists, resolved when a list changed.
    void resolveFaultQueries();
    bool suppressed(const ResolvedCommand& command) const;
    // The reply that overrides the query's, nullptr when none does.
    const std::shared_ptr<const std::string>* overrideFor(const ResolvedCommand& command) const;
    const std::string& output() const;

    const Family& family_;
    ScopeSettings settings_;
    Faults faults_;
    Status status_;
    std::vector<std::string> errors_;
    std::string input_;
    bool receiving_ = false;
    bool overflow_ = false;
    std::string output_;
    std::shared_ptr<const std::string> overrideOutput_;  // in place of output_ when set
    // A fault list's query text and its command, place for place with the list.
    struct FaultQuery {
        std::string text;
        std::optional<ResolvedCommand> command;  // nothing when the text names no query
    };
    [[gnu::noinline]] void resolveFaultQuery(FaultQuery& query, const std::string& text);
    std::vector<FaultQuery> overrideQueries_;
    std::vector<FaultQuery> silencedQueries_;
    size_t sent_ = 0;
    bool shortReadDone_ = false;
    // The short messages kept, each with its text (which its units view) and the
    // text's hash, found through slots of twice their number: a lookup is a hash and
    // a compare, without the division of a hash map's buckets.
    struct KeptMessage {
        std::string text;
        size_t hash;
        std::vector<ParsedUnit> units;
    };
    std::vector<std::unique_ptr<KeptMessage>> keptMessages_;
    std::array<uint16_t, 512> keptSlots_{};  // a place in keptMessages_ + 1; 0 = free
    std::vector<ParsedUnit> parsedLong_;  // the running message when too long to keep
    std::vector<ProgramUnit> longUnits_;  // the room its units are split into
    std::unordered_map<std::string, std::optional<ResolvedCommand>> resolvedHeaders_;
};

// The scope attached at that address of board `board`'s bus; nullptr when there is none.
Scope* scopeAt(int board, BusAddress address);

}  // namespace sim
