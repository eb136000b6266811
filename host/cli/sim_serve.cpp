// kvx sim serve: the simulated scope on the network, behind the adapter's "++"
// interface, as a plain socket instrument and (with --vxi11) behind a VXI-11 gateway,
// until SIGINT or SIGTERM.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <cstdio>

#include "gpib/boards.h"
#include "gpib/config.h"
#include "gpib/trace.h"
#include "host/cli/json_line.h"
#include "host/flows/messages.h"
#include "host/cli/options.h"
#include "host/flows/sim_options.h"
#include "safefile/safe_file.h"
#include "serve/adapter_protocol.h"
#include "serve/server.h"
#include "serve/socket_instrument.h"
#include "serve/vxi11_ports.h"
#include "sim/scope.h"
#include "sim/scope_state.h"
#include "sim/status.h"

namespace {

gpib::BusAddress scopeAddress(const GlobalOptions& options) {
    return {options.address, options.secondary < 0 ? gpib::noSecondary : options.secondary};
}

// The simulated scope as the options say, on a bus of its own, its --sim-state
// folder locked; nullptr after saying why not.
sim::Scope* placeScope(const GlobalOptions& options, WORD ownAddress, safe_file::FolderLock& stateLock) {
    gpib::BusAddress address = scopeAddress(options);
    std::string setup = "sim address=" + std::to_string(ownAddress) + " scope=" + options.model + "@" +
                        std::to_string(address.primary) +
                        (address.secondary == gpib::noSecondary ? "" : "," + std::to_string(address.secondary));
    if (std::string error = gpib::configureBoard(options.board, setup); !error.empty()) {
        say(error);
        return nullptr;
    }
    sim::Scope* scope = sim::scopeAt(options.board, address);
    std::string error;
    if (!options.simState.empty()) {
        // The folder is the server's while it serves: another kvx waits, then fails.
        error = takeScopeState(scope->family(), scope->settings(), options.simState, options.lockWait, stateLock);
    }
    for (size_t i = 0; error.empty() && i < options.simSettings.size(); ++i)
        if (std::string wrong = applySimOption(scope->family(), scope->settings(), scope->faults(),
                                               options.simSettings[i]);
            !wrong.empty())
            error = "--sim " + wrong;
    if (!error.empty()) {
        say(error);
        return nullptr;
    }
    return scope;
}

// The scope's state folder is written a little after a client's message changed the
// scope, so that a server killed without a chance to save keeps what clients sent:
// the saves of a burst of messages coalesce and the ports do not wait for the disk
// at every message, and a crash loses no more than the last `delay` of changes. What
// a client was told is complete (*OPC?, *OPC) is saved first. A save that fails is an
// execution error on the scope, for the clients to see in *ESR? and EVENT?.
class StateSaver {
public:
    static constexpr std::chrono::milliseconds delay{200};

    StateSaver(sim::Scope& scope, std::string folder)
        : scope_(scope), folder_(std::move(folder)), saved_(scope.settings()) {}

    // After a client's message: a save once the delay has passed.
    void changed() {
        if (!folder_.empty() && !due_) due_ = Clock::now() + delay;
    }
    int dueInMs() const {
        if (!due_) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due_ - Clock::now()).count();
        return int(std::max<decltype(left)>(0, left));
    }
    void saveIfDue() {
        if (!due_ || Clock::now() < *due_) return;
        if (std::string error = save(); !error.empty()) sim::raise(scope_.status(), {sim::events::executionError, error});
    }
    // "" once what the scope holds is on the disk, else why not (said once, until a
    // save works again).
    std::string save() {
        due_.reset();
        if (folder_.empty() || scope_.settings() == saved_) return "";
        std::string error = sim::saveScopeState(scope_.family(), scope_.settings(), folder_);
        if (error.empty()) saved_ = scope_.settings();
        if (!error.empty() && error != lastError_) say(error);
        lastError_ = error;
        return error.empty() ? "" : "the state is not saved: " + error;
    }

private:
    using Clock = std::chrono::steady_clock;

    sim::Scope& scope_;
    std::string folder_;
    sim::ScopeSettings saved_;
    std::string lastError_;
    std::optional<Clock::time_point> due_;
};

// A timeout in milliseconds, at least 1 for any time above 0; 0 for none.
int millisecondsOf(double seconds) {
    if (seconds <= 0) return 0;
    return std::max(1, int(std::ceil(seconds * 1000)));
}

}  // namespace

int runSimServe(const GlobalOptions& options, const ServeOptions& ports) {
    // The adapter is the controller at 0, or at 1 when the scope is at 0.
    WORD ownAddress = options.address == 0 ? 1 : 0;
    safe_file::FolderLock stateLock;
    sim::Scope* scope = placeScope(options, ownAddress, stateLock);
    if (!scope) return exitFailure;

    // Problems with what clients send always show; the bus itself only with --trace.
    gpib::traceTo(stderr);
    gpib::setTracing(options.trace);
    serve::Controller controller{options.board, gpib::board(options.board), ownAddress};
    serve::takeControl(controller);
    serve::AdapterInterface adapter(controller, scopeAddress(options));
    serve::SocketInstrument socket(*scope, options.board, *controller.backend);
    StateSaver saver(*scope, options.simState);
    serve::ServerSettings settings;
    settings.board = options.board;
    settings.timeouts.idleMs = millisecondsOf(ports.idleTimeout);
    settings.timeouts.messageMs = millisecondsOf(ports.messageTimeout);
    settings.afterInput = [&] { saver.changed(); };
    settings.dueInMs = [&] { return saver.dueInMs(); };
    settings.doDue = [&] { saver.saveIfDue(); };
    scope->status().beforeComplete = [&] { return saver.save(); };
    if (options.json)
        settings.listening = [](const std::string& name, const std::string& address) {
            std::fputs(jsonLine({{"interface", name}, {"address", address}}).c_str(), stdout);
        };
    serve::Vxi11Gateway gateway(controller, {scopeAddress(options)});
    serve::Vxi11Ports vxi11(gateway, options.board, settings.timeouts);
    if (!ports.vxi11.empty()) {
        if (std::string error = vxi11.listen(ports.vxi11, ports.portmapper); !error.empty()) {
            say(error);
            return exitFailure;
        }
        if (!vxi11.portmapperNote().empty()) say("vxi11: " + vxi11.portmapperNote());
        settings.ownSockets.push_back(&vxi11);
    }
    std::string error = serve::serve({{adapter, ports.listen}, {socket, ports.socketListen}}, settings);
    scope->status().beforeComplete = nullptr;
    if (error.empty() && !options.simState.empty())
        error = sim::saveScopeState(scope->family(), scope->settings(), options.simState);
    gpib::traceTo(nullptr);
    if (error.empty()) return exitSuccess;
    say(error);
    return exitFailure;
}
