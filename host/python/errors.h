// How the Python module calls the driver: one call at a time in the process, with
// the interpreter's lock released; afterwards the notes of the call go to the
// logger "kvx", its warnings to Python's warnings, and a failure is raised as one of
// the module's exceptions.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "host/python/calls.h"

namespace py = pybind11;

// kvx.Error and its subclasses DriverError, ScopeNotFound and Cancelled; kvx.Warning.
void addExceptions(py::module_& module);

// The drivers are single-threaded: false when another thread is in a call.
bool enterDriver();
void leaveDriver();

// One call into the driver; RuntimeError when another thread is in one.
class DriverCall {
public:
    DriverCall();
    ~DriverCall() { leaveDriver(); }
    DriverCall(const DriverCall&) = delete;
    DriverCall& operator=(const DriverCall&) = delete;
};

// The notes logged at INFO on the logger "kvx", the warnings warned as kvx.Warning,
// in their order. A warning that the script made an error is raised once all are
// told (the first, when several are).
void tell(const std::vector<Message>& notes);

// Runs the work with the interpreter's lock released; what it returns, and in
// `notes` what the command's library noted meanwhile.
template <class Work>
auto released(Work work, std::vector<Message>& notes) {
    py::gil_scoped_release release;
    auto outcome = work();
    notes = notesSaid();  // before another thread's call says its own
    return outcome;
}

// Runs the work inside one driver call, then tells its notes.
template <class Work>
auto callDriver(Work work) {
    std::vector<Message> notes;
    auto outcome = [&] {
        DriverCall call;
        return released(work, notes);
    }();
    tell(notes);
    return outcome;
}

// The reason, then in brackets what the command's library said went wrong.
std::string withTroubles(const std::string& reason, const std::vector<std::string>& troubles);
// Raises the exception that says why the call failed, with all that the command's
// library said of it; nothing when it did not fail.
void check(const CallFailure& failure);
[[noreturn]] void raiseError(const std::string& message);
[[noreturn]] void raiseCancelled(const std::string& message);
// ValueError for a model that is not one of the eight builds.
void checkModel(const std::string& model);
