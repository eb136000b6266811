#include "host/flows/session.h"

#include <cstdio>
#include <set>
#include <utility>

#include "gpib/boards.h"
#include "gpib/config.h"
#include "host/flows/messages.h"
#include "host/flows/scope_model.h"
#include "host/flows/sim_options.h"
#include "host/flows/state_file.h"
#include "gpib/trace.h"
#include "gpib/traffic.h"
#include "host/driver.h"
#include "host/instrument.h"
#include "host/services.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "sim/backend.h"
#include "sim/scope.h"
#include "sim/scope_state.h"
#include "text/safe_text.h"
#include "win16/windows.h"

namespace {

// Once per board and text, since the driver tries again and again.
void listenForBoardTrouble(Session& session) {
    gpib::setTroubleListener([&session](int board, const std::string& text) {
        if (!session.troubleSaid.insert({board, text}).second) return;
        say("GPIB" + std::to_string(board) + " " + text::shown(text));  // it may name what a file said
    });
}

// Dialog 400: the scope did not answer where the instrument record says.
// A scope of another family where the record says, named with the build that talks
// to it; false when none answers there. Asked only when something answered the
// driver's "ID?": an address where nothing talks costs an adapter its read timeout.
bool sayOtherFamily(int board, Session& session) {
    const std::uint64_t identificationBytes = 3;  // "ID?" went out
    if (gpib::bytesMoved() - session.bytesBeforeExport <= identificationBytes) return false;
    const void* record = GlobalLock(session.instrument);
    const int primary = instrumentRecord::primaryAddress.get(record);
    const int secondary = instrumentRecord::secondaryAddress.get(record);
    GlobalUnlock(session.instrument);
    std::string reply;
    if (!identificationAt(board, primary, secondary, reply).empty()) return false;
    const std::string model = modelOfIdentification(reply);
    if (model.empty() || model == session.key.model) return false;
    const std::string answers = "a " + text::shown(familyOfIdentification(reply)) + " answers at GPIB" +
                                std::to_string(board) + " address " + std::to_string(primary) +
                                (secondary >= 0 ? " secondary " + std::to_string(secondary) : "");
    say(answers + "; use --model " + model, answers + "; use model=\"" + model + "\"");
    return true;
}

void answerNotFound(const GlobalOptions& options, Session& session) {
    session.user.answer(400, [search = options.search, board = options.board, &session](win16::DialogSession& dialog) {
        say(shownText(dialog.caption()));
        session.user.reportTrouble();
        session.notFoundShown = true;
        if (session.user.interactive()) {
            session.user.finish(dialog);
            return;
        }
        INT16 searchButton = 0;
        for (const auto& item : dialog.dialogTemplate().items)
            if (item.text.rfind("&Search", 0) == 0) searchButton = INT16(item.id);
        if (search && searchButton) {
            sayNote("searching the bus");
            dialog.click(searchButton);
        } else {
            // A board that cannot be reached has said why; a search would not help, nor
            // where a scope of another family answers.
            if (session.troubleSaid.empty() && !sayOtherFamily(board, session))
                sayHint("use --search to search the bus for the scope");
            session.scopeNotFound = true;
            dialog.click(IDCANCEL);
        }
    });
}

// The simulated scope where the instrument record says, given its kept state and
// the --sim settings; false after saying why not.
bool prepareScope(const GlobalOptions& options, Session& session) {
    if (options.simState.empty() && options.simSettings.empty()) return true;
    const void* record = GlobalLock(session.instrument);
    INT16 address = instrumentRecord::primaryAddress.get(record);
    GlobalUnlock(session.instrument);
    sim::Scope* scope = sim::scopeAt(options.board, {address, options.secondary});
    if (!scope) {
        const std::string where = "no simulated scope on GPIB" + std::to_string(options.board) + " address " +
                                  std::to_string(address);
        say("--sim-state and --sim: " + where, "sim_state and sim: " + where);
        return false;
    }
    if (!options.simState.empty()) {
        // One run at a time keeps its scope in the folder, from loading to saving.
        std::string error = takeScopeState(scope->family(), scope->settings(), options.simState, options.lockWait,
                                           session.simStateLock);
        if (!error.empty()) {
            say(error);
            return false;
        }
        session.simState = options.simState;
        session.scope = scope;
    }
    for (const std::string& setting : options.simSettings) {
        std::string error = applySimOption(scope->family(), scope->settings(), scope->faults(), setting);
        if (!error.empty()) {
            say("--sim " + error, "sim " + error);
            return false;
        }
    }
    return true;
}

// The build the instrument is remembered with: --model, or the file of --driver.
std::string buildName(const GlobalOptions& options) {
    if (options.driverPath.empty()) return options.model;
    std::string name = options.driverPath.substr(options.driverPath.rfind('/') + 1);
    return name.substr(0, name.find('.'));
}

// The built-in simulated scope where the options say.
std::string builtInBus(const GlobalOptions& options) {
    return "sim scope=" + options.model + "@" + std::to_string(options.address) +
           (options.secondary >= 0 ? "," + std::to_string(options.secondary) : "");
}

// The board's backend from --bus, else the built-in scope where there is no
// configuration, unless `error` (of the configuration) came first; false after
// saying why not.
bool setUpBoard(const GlobalOptions& options, std::string error) {
    std::string bus = options.bus;
    if (bus.empty() && gpib::configurationFile().empty()) bus = builtInBus(options);
    if (error.empty() && !bus.empty()) error = gpib::configureBoard(options.board, bus);
    if (!error.empty() && options.bus.empty()) say(error);
    else if (!error.empty()) say("--bus: " + error, "bus: " + error);
    return error.empty();
}

// Beside another session: its board is taken as that session set it up, a board
// of its own is set up as a session alone would.
bool joinBus(const GlobalOptions& options) {
    const std::string setup = gpib::boardSetupText(options.board);
    if (!setup.empty()) {
        if (options.bus.empty() || options.bus == setup) return true;
        const std::string taken = "GPIB" + std::to_string(options.board) + " is set up as \"" + setup +
                                  "\" for the scope open already; a second scope takes it as it is";
        say("--bus: " + taken, "bus: " + taken);
        return false;
    }
    return setUpBoard(options, "");
}

}  // namespace

void resumeSession(Session& session) {
    win16::setUi(&session.user);
    if (session.instrument && !session.traced) listenForBoardTrouble(session);
}

bool configureBus(const GlobalOptions& options) {
    if (options.busInUse) return joinBus(options);
    sim::setDefaultModel(options.model);
    return setUpBoard(options, gpib::resetConfiguration());
}

bool openSession(const GlobalOptions& given, Session& session) {
    GlobalOptions options = given;
    if (!resolveModel(options, true) || !configureBus(options)) return false;
    session.stateFolder = stateFolder(options.stateDir);
    session.key = {options.board, options.address, options.secondary, buildName(options)};
    session.lockWait = options.lockWait;
    session.instrument = createInstrumentRecord(options.board, INT16(options.address), INT16(options.secondary));
    if (!session.instrument) {
        say("out of memory");
        return false;
    }
    // What a run does depends on its command line: a remembered search result only
    // where no address was given, remembered choices only for the person at -i.
    Recalled recalled = recallInstrument(session.stateFolder, session.key, session.instrument, !options.addressGiven,
                                         options.interactive);
    if (!recalled.error.empty()) {
        say(recalled.error);
        session.stateFolder.clear();  // nor written at the end: the trouble is said once
        return false;
    }
    session.startAddress = instrumentRecord::primaryAddress.get(GlobalLock(session.instrument));
    GlobalUnlock(session.instrument);
    if (options.foundByModelSearch >= 0) {
        instrumentRecord::primaryAddress.set(GlobalLock(session.instrument), INT16(options.foundByModelSearch));
        GlobalUnlock(session.instrument);
    }
    if (recalled.found >= 0 && recalled.found != options.address) {
        const std::string where = "using GPIB" + std::to_string(options.board) + " address " +
                                  std::to_string(recalled.found) + ", where an earlier ";
        const std::string asked = std::to_string(options.address) + " talks to " + std::to_string(options.address) +
                                  "; kvx forget forgets it)";
        sayNote(where + "--search found the " + session.key.model + " (--address " + asked,
                where + "search=True found the " + session.key.model + " (address=" + asked);
    }
    // The clock is the process's: beside a scope on the virtual clock, real time would not be real.
    const bool simulated = gpib::boardSetupText(options.board).rfind("sim", 0) == 0;
    if (options.busInUse && win16::virtualClockInUse() && (!options.virtualTime || !simulated)) {
        const std::string why =
            "the scope open already runs on the virtual clock; one beside it is on a simulated board";
        say(why + " with --sim-time virtual", why + " with virtual_time=True");
        return false;
    }
    if (!prepareScope(options, session)) return false;
    session.traced = options.trace;
    // The trace has the terminal's lines to itself, and says why a board fails.
    if (options.trace) {
        gpib::traceTo(stderr);
    } else {
        if (!options.quiet && session.frontEnd.progress) session.frontEnd.progress(true);
        listenForBoardTrouble(session);
    }
    if (options.virtualTime) {
        // Hardware takes its time whatever the driver's clock says.
        std::string why;
        if (!simulated) why = " is for simulated boards; GPIB" + std::to_string(options.board) + " runs in real time";
        else if (options.busInUse && !win16::virtualClockInUse())
            why = " beside a scope that runs in real time, on the process's one clock";
        if (!why.empty()) sayWarning("--sim-time virtual" + why, "virtual_time=True" + why);
        else if (!options.busInUse) win16::useVirtualClock(0, 1);
    }

    if (!openDriverSession(options, session)) return false;
    answerNotFound(options, session);
    return true;
}

bool openDriverSession(const GlobalOptions& given, Session& session) {
    GlobalOptions options = given;
    if (!resolveModel(options, false)) return false;
    std::string file = options.driverPath.empty() ? driverFileName(options.model) : options.driverPath;
    session.driver = loadDriver(file);
    if (session.driver < 32) {
        say("cannot load " + text::shown(file) + ": " + loadErrorText(session.driver));
        session.driver = 0;
        return false;
    }
    session.services = createServicesTable();
    session.window = win16::createMainWindow("kvx");
    session.user.setRetries(options.retries);
    if (options.interactive) {
        session.person = session.frontEnd.person ? session.frontEnd.person() : nullptr;
        if (!session.person) {
            if (!session.frontEnd.person) say("this host has no terminal for an interactive session");
            return false;
        }
        session.user.setPerson(session.person.get());
    }
    win16::setUi(&session.user);
    return session.services != 0;
}

void closeSession(Session& session) {
    const bool onTheBus = session.instrument != 0;
    win16::setUi(nullptr);
    if (onTheBus) {
        if (session.frontEnd.progress) session.frontEnd.progress(false);
        gpib::setTroubleListener(nullptr);
    }
    if (session.scope) {
        std::string error = sim::saveScopeState(session.scope->family(), session.scope->settings(), session.simState);
        if (!error.empty()) say("the simulated scope is not saved: " + error);
        session.stateLost = session.stateLost || !error.empty();
    }
    session.simStateLock.unlock();
    if (session.instrument) {
        // A scope that did not answer where the run looked, and was not found elsewhere,
        // says nothing of where it is.
        const int address = instrumentRecord::primaryAddress.get(GlobalLock(session.instrument));
        GlobalUnlock(session.instrument);
        const bool foundLearnt = !(session.notFoundShown && address == session.startAddress);
        if (address != session.startAddress) {
            const std::string found = "found the " + session.key.model + " at GPIB" +
                                      std::to_string(session.key.board) + " address " + std::to_string(address);
            // Remembered under the address the search started from, which only a run
            // without one takes when it is the default.
            const bool kept = !session.stateFolder.empty() && session.key.address == GlobalOptions{}.address;
            sayNote(found + (kept ? "; a run without --address looks there first" : ""),
                    found + (kept ? "; a Scope opened without an address looks there first" : ""));
        }
        std::string error =
            rememberInstrument(session.stateFolder, session.key, session.instrument, session.lockWait, foundLearnt);
        if (!error.empty()) say("the instrument is not remembered: " + error);
        session.stateLost = session.stateLost || !error.empty();
    }
    if (session.window) DestroyWindow(session.window);
    freeAllWaveforms();
    freeInstrumentRecord(session.instrument);
    freeServicesTable(session.services);
    if (session.driver) FreeLibrary(session.driver);
    if (onTheBus) gpib::traceTo(nullptr);
    session.user.setPerson(nullptr);
    session.person.reset();
}
