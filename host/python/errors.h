// How the Python module calls the driver: one call at a time in the process, with
// the interpreter's lock released, and a failure raised as one of the module's
// exceptions afterwards.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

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

// The reason, then in brackets what the command's library said went wrong.
std::string withTroubles(const std::string& reason, const std::vector<std::string>& troubles);
// Raises the exception that says why the call failed, with all that the command's
// library said of it; nothing when it did not fail.
void check(const CallFailure& failure);
[[noreturn]] void raiseError(const std::string& message);
[[noreturn]] void raiseCancelled(const std::string& message);
// ValueError for a model that is not one of the eight builds.
void checkModel(const std::string& model);
