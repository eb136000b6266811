// The Python module kvx: a scope, its waveforms as numpy arrays, and the driver's
// file, clock and detail work, over the kvx command's library. Each call into the
// driver runs with the interpreter's lock released, one call at a time.
#include <dlfcn.h>
#include <pybind11/pybind11.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/python/calls.h"
#include "host/python/docs.h"
#include "host/python/errors.h"
#include "host/python/scope.h"
#include "host/python/waveform.h"
#include "sim/backend.h"

namespace {

// The drivers are looked for beside the module, and where an installation puts them.
std::string moduleDirectory() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) || !info.dli_fname) return "";
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

}  // namespace

PYBIND11_MODULE(kvx, module) {
    module.doc() = docs::module;
    // What the calls use, imported now: an import reads files with the interpreter's
    // lock let go at every read, which a busy thread then holds for a switch interval.
    py::module_::import("numpy");
    py::module_::import("logging");
    py::module_::import("warnings");
    const std::string directory = moduleDirectory();
    addDriverDirectory(directory);
    addDriverDirectory(directory + "/" KVX_INSTALLED_DRIVERS_FROM_MODULE);
    sim::registerBackend();
    // The module's state lives as long as the functions and scopes that share it.
    auto state = std::make_shared<ModuleState>();
    state->mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    setMessageSink([state](const Message& message) { state->said.add(message); });
    // The signatures stand first in each docstring, in the text form that help() and
    // inspect.signature read, with the arguments' own names and defaults.
    py::options options;
    options.disable_function_signatures();
    addExceptions(module);
    bindWaveform(module, state);
    bindScope(module, state);
    module.attr("__version__") = KVX_VERSION;
    py::list names;
    for (const char* name : {"Scope", "Waveform", "read_isf", "check_clock", "Error", "DriverError", "ScopeNotFound",
                             "Cancelled", "BusError", "KvxWarning"})
        names.append(name);
    module.attr("__all__") = names;
}
