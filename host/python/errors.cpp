/*
 * Turns what a driver call left behind into Python's terms: its messages become log records and
 * warnings, its failure an exception. errorOf picks the class and the text from a CallFailure, and
 * check raises the result. The classes are looked up by name in the imported module at each use,
 * so addExceptions must have run before an error is raised or a warning told.
 */
#include "host/python/errors.h"

#include <optional>
#include <stdexcept>

#include "host/python/docs.h"
#include "sim/families.h"

namespace {

// One of the exception classes that the module made when it was imported.
py::object moduleType(const char* name) { return py::module_::import("kvx").attr(name); }

// For DriverError the instance's own id and text hide the class-wide None that addExceptions sets.
// The name is compared as a std::string because comparing char pointers would compare addresses.
py::object errorObject(const char* name, const std::string& message, int id = 0, const std::string& text = "") {
    py::object error = moduleType(name)(message);
    if (std::string(name) == "DriverError") {
        error.attr("id") = id;
        error.attr("text") = text;
    }
    return error;
}

// The type is taken from the object itself, so the script catches this very instance with the
// attributes set on it.
[[noreturn]] void raise(const py::object& error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise(const char* name, const std::string& message) { raise(errorObject(name, message)); }

py::handle newException(py::module_& module, const char* name, const char* doc, py::handle base) {
    std::string qualified = std::string("kvx.") + name;
    // The reference made here is never given back, so the returned handle stays valid as a base
    // for the classes made after it.
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base.ptr(), nullptr);
    if (!type) throw py::error_already_set();
    module.add_object(name, py::handle(type));
    return type;
}

}  // namespace

void addExceptions(py::module_& module) {
    py::handle error = newException(module, "Error", docs::error, PyExc_RuntimeError);
    py::handle driverError = newException(module, "DriverError", docs::driverError, error);
    driverError.attr("id") = py::none();
    driverError.attr("text") = py::none();
    newException(module, "ScopeNotFound", docs::scopeNotFound, error);
    newException(module, "Cancelled", docs::cancelled, error);
    // Two bases, so a script can catch it as kvx.Error or as the built-in ConnectionError.
    newException(module, "BusError", docs::busError, py::make_tuple(error, py::handle(PyExc_ConnectionError)));
    py::handle warning = newException(module, "KvxWarning", docs::warning, PyExc_UserWarning);
    // The name it had first, for the scripts that catch or filter it; not in __all__,
    // so that "from kvx import *" leaves the built-in Warning alone.
    module.add_object("Warning", warning);
}

void tell(const std::vector<Message>& notes) {
    // Holds the first warning that became an error. Filling it takes the pending error out of the
    // interpreter, so the Python calls for the later notes start with none set.
    std::optional<py::error_already_set> raised;
    for (const Message& note : notes) {
        const std::string text = note.scriptText();
        if (note.kind == Said::note) {
            py::module_::import("logging").attr("getLogger")("kvx").attr("info")(text);
        } else if (PyErr_WarnEx(moduleType("KvxWarning").ptr(), text.c_str(), 1) < 0) {
            // The notes after it are told all the same: what they say was done.
            if (raised) PyErr_Clear();
            else raised.emplace();
        }
    }
    if (raised) throw *raised;
}

// Does not wait: a gate in use raises at once. As the constructor then throws, the destructor does
// not run and cannot leave a gate that was never entered.
DriverCall::DriverCall(DriverGate& gate) : gate_(gate) {
    if (!gate_.tryEnter())
        throw std::runtime_error(
            "kvx: another thread is inside a call of the driver; the drivers take one call at a time");
}

// Reason "A" with troubles that join to "B" gives "A (B)"; when one of the two is empty the other
// stands alone, without brackets.
std::string withTroubles(const std::string& reason, const std::vector<std::string>& troubles) {
    const std::string others = joined(troubles);
    if (reason.empty()) return others;
    return others.empty() ? reason : reason + " (" + others + ")";
}

// The first test that matches decides, so a failure with several marks set still gets one class.
// The exception is returned, not raised, so that callDriver can make it the context of a
// KeyboardInterrupt.
py::object errorOf(const CallFailure& failure) {
    if (!failure.failed) return py::none();
    // What the board said of its bus first: a search would not help, nor a retry.
    if (failure.busTrouble) {
        std::string why = joined(failure.troubles);
        if (!failure.boxText.empty()) why += "; E" + std::to_string(failure.boxId) + ": " + failure.boxText;
        return errorObject("BusError", why);
    }
    if (failure.scopeNotFound) {
        // The troubles name the address the driver looked at, and why a board failed.
        const std::string why = joined(failure.troubles);
        // With no troubles and a search that would help, the text is "no scope answered
        // (search=True searches the bus)".
        return errorObject("ScopeNotFound", (why.empty() ? "no scope answered" : why) +
                                                (failure.searchWouldHelp ? " (search=True searches the bus)" : ""));
    }
    // A boxId of 12, boxText "X" and troubles that join to "Y" read "E12: X (Y)", while id and
    // text carry 12 and "X" apart.
    if (!failure.boxText.empty())
        return errorObject("DriverError",
                           withTroubles("E" + std::to_string(failure.boxId) + ": " + failure.boxText, failure.troubles),
                           failure.boxId, failure.boxText);
    // Tested before the plain cancel, so the refusal's own words win over the general sentence.
    if (!failure.refusal.empty()) return errorObject("Cancelled", withTroubles(failure.refusal, failure.troubles));
    if (failure.cancelled) return errorObject("Cancelled", withTroubles("the driver's dialog was cancelled", failure.troubles));
    return errorObject("Error", failure.troubles.empty() ? failure.what : joined(failure.troubles));
}

void check(const CallFailure& failure) {
    if (py::object error = errorOf(failure); !error.is_none()) raise(error);
}

// The names in the message are written out by hand, so a family added to sim has to be added here
// too.
void checkModel(const std::string& model) {
    if (!sim::findFamily(model))
        throw py::value_error("unknown model " + model +
                              ": kvx910, kvx270, kvx920, kvx930, kvx940, kvx250, kvx230 or kvx950");
}

void raiseError(const std::string& message) { raise("Error", message); }
void raiseCancelled(const std::string& message) { raise("Cancelled", message); }
