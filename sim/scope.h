// A simulated KVX scope as a device on the simulated bus. A message is complete when
// its last byte carries END; the scope then runs its units and puts the replies of
// its queries, joined by ';' and ended by a line feed, in the output queue. The
// reply waits there across untalk, unlisten and any re-addressing, for reads of any
// size. A new message before the reply was read drops it (Query INTERRUPTED); a read
// with nothing to say gives nothing (Query UNTERMINATED). Every refusal and event
// goes to the event queue and the status registers (sim/status.h).
//
// Beside its GPIB port the scope may have further interfaces (ScopeInterface below),
// each with an input buffer and an output queue of its own.
#pragma once

#include <functional>
#include <map>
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
    friend class ScopeInterface;

    // What one interface holds of the exchange: the message coming in, and the reply
    // going out.
    struct Exchange {
        std::string input;
        bool receiving = false;
        bool overflow = false;
        std::string output;
        std::shared_ptr<const std::string> overrideOutput;  // in place of output when set
        size_t sent = 0;
        bool shortReadDone = false;
    };
    bool receive(Exchange& exchange, const BYTE* bytes, DWORD count, bool end);
    Talk give(Exchange& exchange, BYTE* buffer, DWORD count);
    void drop(Exchange& exchange);
    static const std::string& output(const Exchange& exchange);

    // Its replies into `exchange`'s output queue.
    void execute(const std::string& message, Exchange& exchange);
    // A query's reply joined to the message's replies before it (`before` of them).
    static void addReply(Exchange& exchange, std::string&& reply, size_t before);
    void raiseEvent(int code, std::string detail);
    void outputChanged();
    bool suppressed(const ResolvedCommand& command) const;
    // The reply that overrides the query's, nullptr when none does.
    const std::shared_ptr<const std::string>* overrideFor(const ResolvedCommand& command) const;
    // A fault's query resolved once: every message is checked against the faults'
    // queries, which do not change from message to message.
    const std::optional<ResolvedCommand>& faultQuery(const std::string& query) const;

    const Family& family_;
    ScopeSettings settings_;
    Faults faults_;
    Status status_;
    std::vector<std::string> errors_;
    Exchange gpib_;  // the GPIB port's
    mutable std::map<std::string, std::optional<ResolvedCommand>> faultQueries_;
};

// A further interface of the scope beside its GPIB port, such as its LAN socket: an
// input buffer and an output queue of its own, as an instrument with several
// interfaces keeps them apart. A message from one interface is never joined to
// another's, and its reply waits for the interface that asked; a message runs whole
// when its last byte comes, so interfaces take turns message by message. The status
// registers and the event queue are the scope's, shared by every interface: what one
// interface's message raises, a serial poll over GPIB sees. MAV in the status byte
// is the GPIB port's output queue (within a message, *STB? sees that message's own
// replies). A device clear over GPIB leaves the other interfaces' exchanges be.
class ScopeInterface {
public:
    // The scope must outlive the interface.
    explicit ScopeInterface(Scope& scope);

    Scope& scope() const;
    // As the GPIB port takes them (Device::listen, talk and clear), for this interface;
    // a silent scope takes nothing and says nothing.
    bool listen(const BYTE* bytes, DWORD count, bool end);
    Talk talk(BYTE* buffer, DWORD count);
    void clear();
    // The bytes of reply that wait to be read here, 0 for none: this interface's MAV.
    size_t replyWaiting() const;

private:
    Scope* scope_;
    Scope::Exchange exchange_;
};

// The scope attached at that address of board `board`'s bus; nullptr when there is none.
Scope* scopeAt(int board, BusAddress address);

}  // namespace sim
