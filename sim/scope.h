// A simulated KVX scope as a device on the simulated bus. A message is complete when
// its last byte carries END; the scope then runs its units and puts the replies of
// its queries, joined by ';' and ended by a line feed, in the output queue. The
// reply waits there across untalk, unlisten and any re-addressing, for reads of any
// size. A new message before the reply was read drops it (Query INTERRUPTED); a read
// with nothing to say gives nothing (Query UNTERMINATED). Every refusal and event
// goes to the event queue and the status registers (sim/status.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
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
    void execute(const std::string& message);
    // A query's reply joined to the message's replies before it (`before` of them).
    void addReply(std::string&& reply, size_t before);
    void raiseEvent(int code, std::string detail);
    void outputChanged();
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
    size_t sent_ = 0;
    bool shortReadDone_ = false;
};

// The scope attached at that address of board `board`'s bus; nullptr when there is none.
Scope* scopeAt(int board, BusAddress address);

}  // namespace sim
