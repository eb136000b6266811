// What every kvx command that talks to a scope sets up: the bus, the driver, the
// host's records and the user who answers the driver's dialogs.
#pragma once

#include <memory>

#include "host/flows/command_user.h"
#include "host/terminal/terminal_user.h"
#include "host/flows/options.h"
#include "host/flows/state_file.h"
#include "safefile/safe_file.h"
#include "sim/scope.h"

struct Session {
    HINSTANCE driver = 0;
    HGLOBAL services = 0;
    HGLOBAL instrument = 0;
    HWND window = 0;
    CommandUser user;
    std::unique_ptr<TerminalUser> terminal;  // with -i
    int terminalFd = -1;                     // /dev/tty, opened when standard input or error is not it
    std::string simState;        // where the simulated scope is kept, "" for nowhere
    sim::Scope* scope = nullptr;  // the simulated scope kept there
    safe_file::FolderLock simStateLock;  // held for the whole run
    std::string stateFolder;     // where the instrument record is remembered
    InstrumentKey key;           // what it is remembered under
    double lockWait = 0;         // how long to wait for another run's lock
    bool stateLost = false;      // the simulated scope or the instrument could not be kept
    bool scopeNotFound = false;  // dialog 400 was cancelled: the scope did not answer
    bool notFoundShown = false;  // dialog 400 came up: the scope was not where the record said
    int startAddress = -1;       // the record's primary address when the run began
};

// A board's trouble is said once, however often the driver tries again; a host
// that makes many calls in one session (the Python module) says it again in each.
void forgetBoardTrouble();
// The boards as the configuration and --bus say; false after printing why not.
bool configureBus(const GlobalOptions& options);
// false after printing why the session could not be opened.
bool openSession(const GlobalOptions& options, Session& session);
// The driver alone, for the commands that work on files: no bus, no instrument
// record. False after printing why not.
bool openDriverSession(const GlobalOptions& options, Session& session);
// Either kind of session; a driver session leaves the bus as it found it. The
// simulated scope's state and the instrument record are kept (a failure says why
// and sets stateLost).
void closeSession(Session& session);
