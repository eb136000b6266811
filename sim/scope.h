// A simulated KVX scope as a device on the simulated bus. A message is complete when
// its last byte carries END; the scope then runs its units and puts the replies of
// its queries, joined by ';' and ended by a line feed, in the output queue. The
// reply waits there across untalk, unlisten and any re-addressing, for reads of any
// size, and is dropped only when the next message starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/faults.h"
#include "sim/scope_settings.h"

namespace sim {

class Scope : public Device {
public:
    explicit Scope(const Family& family);

    const Family& family() const;
    ScopeSettings& settings();
    Faults& faults();
    // What went wrong in the messages received: an unknown header, a bad argument, an
    // unread reply dropped. At most 100 are kept.
    const std::vector<std::string>& errors() const;
    void clearErrors();

    bool responds() const override;
    bool listen(const BYTE* bytes, DWORD count, bool end) override;
    Talk talk(BYTE* buffer, DWORD count) override;
    void clear() override;

private:
    void execute(const std::string& message);
    void recordError(std::string error);
    bool suppressed(const std::string& canonical) const;
    std::shared_ptr<const std::string> overrideFor(const std::string& canonical);
    const std::string& output() const;

    const Family& family_;
    ScopeSettings settings_;
    Faults faults_;
    std::vector<std::string> errors_;
    std::string input_;
    bool receiving_ = false;
    bool overflow_ = false;
    std::string output_;
    std::shared_ptr<const std::string> overrideOutput_;  // in place of output_ when set
    // The override queries in canonical form, worked out at their first use.
    std::vector<std::pair<std::string, std::string>> canonicalOverrides_;
    size_t sent_ = 0;
    bool shortReadDone_ = false;
};

// The scope attached at that address of board `board`'s bus; nullptr when there is none.
Scope* scopeAt(int board, BusAddress address);

}  // namespace sim
