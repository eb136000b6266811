// How the Python module calls the driver: one call at a time in the process, with
// the interpreter's lock released, and a failure raised as one of the module's
// exceptions afterwards.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "host/python/calls.h"

namespace py = pybind11;

// kvx.Error and its subclasses DriverError, ScopeNotFound and Cancelled.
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

// Runs the work with the interpreter's lock released, inside one driver call.
template <class Work>
CallFailure callDriver(Work work) {
    DriverCall call;
    py::gil_scoped_release release;
    return work();
}

// Raises the exception that says why the call failed; nothing when it did not.
// The options of a scope say where it was looked for.
void check(const CallFailure& failure, const GlobalOptions* options = nullptr);
[[noreturn]] void raiseError(const std::string& message);
[[noreturn]] void raiseCancelled(const std::string& message);
// ValueError for a model that is not one of the eight builds.
void checkModel(const std::string& model);
