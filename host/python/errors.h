// How the Python module calls the driver: one call at a time in the process, with
// the interpreter's lock released; afterwards the notes of the call go to the
// logger "kvx", its warnings to Python's warnings, and a failure is raised as one of
// the module's exceptions.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "host/python/calls.h"
#include "host/python/interrupts.h"
#include "host/python/module_state.h"

namespace py = pybind11;

// kvx.Error and its subclasses DriverError, ScopeNotFound and Cancelled; kvx.Warning.
void addExceptions(py::module_& module);

// One call into the driver; RuntimeError when another thread is in one.
class DriverCall {
public:
    explicit DriverCall(DriverGate& gate);
    ~DriverCall() { gate_.leave(); }
    DriverCall(const DriverCall&) = delete;
    DriverCall& operator=(const DriverCall&) = delete;

private:
    DriverGate& gate_;
};

// The notes logged at INFO on the logger "kvx", the warnings warned as kvx.Warning,
// in their order. A warning that the script made an error is raised once all are
// told (the first, when several are).
void tell(const std::vector<Message>& notes);

// Runs the work with the interpreter's lock released; what it returns, and in
// `notes` what the flows noted meanwhile.
template <class Work>
auto released(ModuleState& state, Work work, std::vector<Message>& notes) {
    py::gil_scoped_release release;
    auto outcome = work();
    notes = state.said.notes();  // before another thread's call says its own
    return outcome;
}

// The exception that says why the call failed, None when it did not fail.
py::object errorOf(const CallFailure& failure);
template <class Outcome>
py::object errorOf(const Outcome&) {
    return py::none();
}

// Runs the work inside one driver call, then tells its notes. A Ctrl-C meanwhile
// ends the call at once and raises KeyboardInterrupt once its notes are told, the
// call's own failure as its context.
template <class Work>
auto callDriver(ModuleState& state, Work work) {
    std::vector<Message> notes;
    CallInterrupts interrupts(state.mainThread);
    auto outcome = [&] {
        DriverCall call(state.gate);
        return released(state, work, notes);
    }();
    const bool interrupted = interrupts.end();
    try {
        tell(notes);
    } catch (const py::error_already_set&) {
        // Raised at the next line the script runs.
        if (interrupted) PyErr_SetInterruptEx(SIGINT);
        throw;
    }
    if (interrupted) runInterruptHandler(errorOf(outcome));
    return outcome;
}

// The reason, then in brackets what the flows said went wrong.
std::string withTroubles(const std::string& reason, const std::vector<std::string>& troubles);
// Raises the exception that says why the call failed, with all that the flows said
// of it; nothing when it did not fail.
void check(const CallFailure& failure);
[[noreturn]] void raiseError(const std::string& message);
[[noreturn]] void raiseCancelled(const std::string& message);
// ValueError for a model that is not one of the eight builds.
void checkModel(const std::string& model);
