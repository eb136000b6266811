/*
 * Brings up all that a command needs to run the driver, and takes it down again. openSession sets
 * the bus configuration first, then the simulated scope's state, tracing and clock, and only then
 * loads the driver and creates the records and window it works with. What it made is kept in the
 * Session, which closeSession reads to know what to save and release.
 */
#include "host/cli/session.h"

#include <cstdio>

#include "gpib/config.h"
#include "gpib/trace.h"
#include "host/driver.h"
#include "host/instrument.h"
#include "host/services.h"
#include "host/waveforms.h"
#include "sim/scope.h"
#include "sim/scope_state.h"
#include "win16/windows.h"

namespace {

// Dialog 400: the scope did not answer where the instrument record says.
void answerNotFound(const GlobalOptions& options, Session& session) {
    // The handler holds both arguments by reference, so options and session must outlive every use
    // of session.user.
    session.user.answer(400, [&options, &session](win16::DialogSession& dialog) {
        std::fprintf(stderr, "kvx: %s\n", dialog.caption().c_str());
        session.user.reportTrouble();
        // The button is found by the start of its text, and 0 means that the dialog has none;
        // --search then ends in a cancel like a run without it.
        INT16 search = 0;
        for (const auto& item : dialog.dialogTemplate().items)
            if (item.text.rfind("&Search", 0) == 0) search = INT16(item.id);
        if (options.search && search) {
            std::fprintf(stderr, "kvx: searching the bus\n");
            dialog.click(search);
        } else {
            std::fprintf(stderr, "kvx: use --search to search the bus for the scope\n");
            dialog.click(IDCANCEL);
        }
    });
}

}  // namespace

bool openSession(const GlobalOptions& options, Session& session) {
    gpib::setDefaultModel(options.model);
    std::string error = gpib::resetConfiguration();
    if (!error.empty()) {
        std::fprintf(stderr, "kvx: %s\n", error.c_str());
        return false;
    }
    if (!options.simState.empty()) {
        sim::Scope* scope = sim::scopeAt(options.board, {options.address, options.secondary});
        error = scope ? sim::loadScopeState(scope->family(), scope->settings(), options.simState)
                      : "--sim-state: no simulated scope at that address";
        if (!error.empty()) {
            std::fprintf(stderr, "kvx: %s\n", error.c_str());
            return false;
        }
        // Set only once the state has loaded: closeSession saves whenever scope is set, and would
        // otherwise write over a folder that could not be read.
        session.simState = options.simState;
        session.scope = scope;
    }
    if (options.trace) gpib::traceTo(stderr);
    if (options.virtualTime) win16::useVirtualClock(0, 1);

    std::string file = options.driverPath.empty() ? driverFileName(options.model) : options.driverPath;
    session.driver = loadDriver(file);
    // As with LoadLibrary in 16-bit Windows, a value below 32 is an error code and not a module.
    // It is set to 0 after the message so that closeSession does not pass it to FreeLibrary.
    if (session.driver < 32) {
        std::fprintf(stderr, "kvx: cannot load %s: %s\n", file.c_str(), loadErrorText(session.driver).c_str());
        session.driver = 0;
        return false;
    }
    session.services = createServicesTable();
    session.instrument = createInstrumentRecord(options.board, INT16(options.address), INT16(options.secondary));
    session.window = win16::createMainWindow("kvx");
    session.user.setRetries(options.retries);
    answerNotFound(options, session);
    win16::setUi(&session.user);
    return session.services && session.instrument;
}

void closeSession(Session& session) {
    // Detached first, so that nothing released below can reach session.user through the interface.
    win16::setUi(nullptr);
    if (session.scope) {
        // A failed save is only said; the release goes on.
        std::string error = sim::saveScopeState(session.scope->family(), session.scope->settings(), session.simState);
        if (!error.empty()) std::fprintf(stderr, "kvx: %s\n", error.c_str());
    }
    if (session.window) DestroyWindow(session.window);
    freeAllWaveforms();
    freeInstrumentRecord(session.instrument);
    freeServicesTable(session.services);
    if (session.driver) FreeLibrary(session.driver);
    gpib::traceTo(nullptr);
}
