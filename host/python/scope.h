// The Python class kvx.Scope.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "host/python/module_state.h"

void bindScope(pybind11::module_& module, const std::shared_ptr<ModuleState>& state);
