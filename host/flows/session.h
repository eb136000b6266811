// What every flow that talks to a scope sets up: the bus, the driver, the host's
// records and the user who answers the driver's dialogs.
#pragma once

#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "host/flows/command_user.h"
#include "host/flows/options.h"
#include "host/flows/person.h"
#include "host/flows/state_file.h"
#include "safefile/safe_file.h"
#include "sim/scope.h"

// What a front end shows of a session, given before the session opens; either may be
// left empty.
struct SessionFrontEnd {
    // The person at the terminal of an interactive session, opened once the driver is
    // loaded; nullptr after saying why there is none.
    std::function<std::unique_ptr<Person>()> person;
    // The progress of the bus's transfers: on once the session is on the bus (not
    // with quiet or a trace), off as it closes.
    std::function<void(bool on)> progress;
};

// What a send of the session put into a reference memory: points from a start.
struct SentRange {
    long start = 0;
    long points = 0;
};

struct Session {
    HINSTANCE driver = 0;
    HGLOBAL services = 0;
    HGLOBAL instrument = 0;
    HWND window = 0;
    CommandUser user;
    SessionFrontEnd frontEnd;
    std::unique_ptr<Person> person;  // with interactive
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
    bool traced = false;         // the bus is traced, which says a board's trouble itself
    // A board's trouble is said once, however often the driver tries again; a front end
    // that makes many calls in one session (the Python module) clears it before each.
    std::set<std::pair<int, std::string>> troubleSaid;
    std::uint64_t bytesBeforeExport = 0;  // the bus's data bytes when the last export began
    std::map<std::string, SentRange> sent;  // by reference memory ("REF1"), the last send into each
};

// The boards as the configuration and --bus say; false after saying why not.
bool configureBus(const GlobalOptions& options);
// false after saying why the session could not be opened.
bool openSession(const GlobalOptions& options, Session& session);
// A front end with several sessions open (the Python module) makes one the current
// before each call: its user answers the driver, and its board troubles are said.
void resumeSession(Session& session);
// The driver alone, for the commands that work on files: no bus, no instrument
// record. False after saying why not.
bool openDriverSession(const GlobalOptions& options, Session& session);
// Either kind of session; a driver session leaves the bus as it found it. The
// simulated scope's state and the instrument record are kept (a failure says why
// and sets stateLost).
void closeSession(Session& session);
