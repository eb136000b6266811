/*
 * Puts simulated scopes on a simulated bus and offers that bus to the library as a kind of board.
 * Configuration text goes through parseSimBoard() into a SimBoard, from which makeBackend() sets
 * up the board's bus and returns a SimBackend that passes transfers on to it. finish() turns the
 * bus's outcome into the library's, letting the timeout pass where a real bus would have waited.
 * Events of the scopes gather in the backend as notes until takeNotes() collects them.
 */
#include "sim/backend.h"

#include <charconv>
#include <optional>
#include <utility>

#include "gpib/backend_kinds.h"
#include "gpib/config.h"
#include "gpib/trace.h"
#include "sim/bus.h"
#include "sim/families.h"
#include "sim/scope.h"
#include "win16/clock.h"

namespace sim {

namespace {

struct PlacedScope {
    const Family* family;
    BusAddress address;
};

struct SimBoard {
    WORD ownAddress = 0;
    std::vector<PlacedScope> scopes;
};

// The whole text must be a number: an empty text, "5x", "+5" and "31" are refused, since
// from_chars takes no plus sign and must stop at the very end.
std::optional<int> addressNumber(std::string_view text) {
    int value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > gpib::lastPrimary)
        return std::nullopt;
    return value;
}

std::string parseScope(const std::string& value, PlacedScope& scope) {
    size_t at = value.find('@');
    if (at == std::string::npos) return "scope=" + value + " is not MODEL@ADDRESS";
    scope.family = findFamily(value.substr(0, at));
    if (!scope.family) return "unknown model '" + value.substr(0, at) + "'";
    std::string_view address = std::string_view(value).substr(at + 1);
    size_t comma = address.find(',');
    auto primary = addressNumber(address.substr(0, comma));
    // Without a comma the scope has no secondary address, but "4," is an error, as the empty part
    // after the comma is no number. So "kvx910@4,2" gives primary 4 and secondary 2.
    auto secondary = comma == std::string_view::npos ? std::optional<int>(noSecondary)
                                                     : addressNumber(address.substr(comma + 1));
    if (!primary || !secondary) return "scope address '" + std::string(address) + "' is not P or P,S with 0..30";
    scope.address = {*primary, *secondary};
    return "";
}

std::string parseSimBoard(const gpib::Options& options, SimBoard& board) {
    for (const gpib::Option& option : options) {
        if (option.key == "address") {
            auto address = addressNumber(option.value);
            if (!address) return "address=" + option.value + " is not 0..30";
            board.ownAddress = WORD(*address);
        } else if (option.key == "scope") {
            PlacedScope scope;
            if (std::string error = parseScope(option.value, scope); !error.empty()) return error;
            board.scopes.push_back(scope);
        } else {
            return "unknown option '" + option.key + "' for sim";
        }
    }
    // Checked after all options are read, since the address may follow the scopes. With no address
    // option the board is at 0, so a scope at 0 is refused.
    for (size_t i = 0; i < board.scopes.size(); ++i) {
        const BusAddress& address = board.scopes[i].address;
        if (address.primary == board.ownAddress)
            return "a scope at the board's own address " + std::to_string(address.primary);
        for (size_t j = 0; j < i; ++j) {
            // A scope without a secondary address answers to every secondary of its primary.
            const BusAddress& other = board.scopes[j].address;
            // A scope at 4 clashes with one at 4,2, while 4,1 and 4,2 may stand together.
            bool clash = other.primary == address.primary &&
                         (other.secondary == address.secondary || other.secondary == noSecondary ||
                          address.secondary == noSecondary);
            if (clash) return "two scopes at address " + std::to_string(address.primary);
        }
    }
    return "";
}

// The simulated bus cannot wait for anything to change, so a wait that runs out only
// passes the time; with no timeout it fails at once instead of hanging.
void waitOut(DWORD microseconds) {
    // Rounds up without risking overflow: 1500 microseconds give 1 + 1 = 2 ms, and 1 gives 1, so a
    // short timeout does not become none.
    DWORD milliseconds = microseconds / 1000 + (microseconds % 1000 ? 1 : 0);
    if (milliseconds == 0) return;
    if (win16::virtualClockInUse()) {
        win16::advanceClock(milliseconds);
        return;
    }
    // The unsigned difference stays right when the tick count wraps round to 0.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) Yield();
}

class SimBackend final : public gpib::Backend {
public:
    // The bus is borrowed and must outlive this backend, whose destructor resets it.
    explicit SimBackend(Bus& bus) : bus_(bus) {}
    // A board that gives its simulated bus up leaves it empty.
    ~SimBackend() override { bus_.reset(0); }

    gpib::Transfer sendCommands(const BYTE* bytes, DWORD count) override {
        bus_.command(bytes, count);
        return {gpib::Outcome::done, count, false};
    }
    gpib::Transfer write(const BYTE* bytes, DWORD count, bool end, DWORD timeoutMicroseconds) override {
        return finish(bus_.write(bytes, count, end), timeoutMicroseconds);
    }
    gpib::Transfer read(BYTE* buffer, DWORD count, DWORD timeoutMicroseconds) override {
        return finish(bus_.read(buffer, count), timeoutMicroseconds);
    }
    gpib::Outcome setOwnAddress(WORD address, WORD& previous) override {
        previous = bus_.setOwnAddress(address);
        return gpib::Outcome::done;
    }
    // The simulated board is always the system controller.
    gpib::Outcome setSystemController(bool) override { return gpib::Outcome::done; }
    gpib::Outcome setRemoteEnable(bool on) override {
        bus_.setRemoteEnable(on);
        return gpib::Outcome::done;
    }
    gpib::Outcome interfaceClear() override {
        bus_.interfaceClear();
        return gpib::Outcome::done;
    }
    gpib::Outcome goToLocal() override { return gpib::Outcome::done; }
    bool serviceRequested() override { return bus_.serviceRequested(); }
    std::vector<std::string> takeNotes() override { return std::exchange(notes_, {}); }

    // Each event a scope raises, for the trace: "EVENT 1: 113,"Undefined header; FOO?"".
    void noteEventsOf(Scope& scope, BusAddress address) {
        std::string where = std::to_string(address.primary);
        if (address.secondary != noSecondary) where += "," + std::to_string(address.secondary);
        // The callback keeps a pointer to this backend and its own copy of the address text. The
        // scopes must therefore leave the bus before the backend is gone, which the reset in the
        // destructor sees to.
        scope.reportEventsTo([this, where](const Event& event) {
            if (gpib::tracing()) notes_.push_back("EVENT " + where + ": " + eventMessage(event));
        });
    }

private:
    static gpib::Transfer finish(BusTransfer transfer, DWORD timeoutMicroseconds) {
        switch (transfer.outcome) {
        case BusOutcome::done: return {gpib::Outcome::done, transfer.count, transfer.end};
        // Addressing errors are known at once and return without waiting out the timeout.
        case BusOutcome::notAddressed: return {gpib::Outcome::notAddressed};
        case BusOutcome::noListener: return {gpib::Outcome::noListener};
        case BusOutcome::noTalker:
        case BusOutcome::stalled: break;
        }
        waitOut(timeoutMicroseconds);
        // Bytes moved before the stall are still counted, so the caller sees a timeout with a
        // partial count.
        return {gpib::Outcome::timeout, transfer.count, transfer.end};
    }

    Bus& bus_;
    std::vector<std::string> notes_;
};

std::unique_ptr<gpib::Backend> makeBackend(int board, const SimBoard& setup) {
    Bus& bus = sim::bus(board);
    // The reset comes first, as it would take scopes already attached off the bus.
    bus.reset(setup.ownAddress);
    auto backend = std::make_unique<SimBackend>(bus);
    for (const PlacedScope& scope : setup.scopes) {
        // The cast relies on attach() returning the very device it was given, which is the Scope
        // made here.
        auto& attached = static_cast<Scope&>(bus.attach(std::make_unique<Scope>(*scope.family), scope.address));
        backend->noteEventsOf(attached, scope.address);
    }
    return backend;
}

std::string defaultConfiguration(std::string_view model) { return "GPIB0 sim scope=" + std::string(model) + "@1"; }

// Made at the first registration, and so gone before the buses when the simulator is
// unloaded: it takes the simulated buses from their boards while they are there.
struct Registration {
    Registration() {
        gpib::registerBackendKind({"sim", "scope", [](std::string_view text) {
                                       return gpib::keyValueOptions(text, parseSimBoard, makeBackend);
                                   }});
    }
    ~Registration() { gpib::withdrawBackendKind("sim"); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
};

}  // namespace

void registerBackend() {
    static const Registration registration;
    // A default already set, by an earlier setDefaultModel() for instance, is kept.
    if (gpib::builtInConfiguration().empty()) gpib::setBuiltInConfiguration(defaultConfiguration("kvx910"));
}

// An unknown model returns false and leaves the configuration as it was; a known one replaces
// whatever default was set before.
bool setDefaultModel(std::string_view model) {
    if (!findFamily(model)) return false;
    gpib::setBuiltInConfiguration(defaultConfiguration(model));
    return true;
}

}  // namespace sim
