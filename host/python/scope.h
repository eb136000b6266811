// The Python class kvx.Scope.
#pragma once

#include <pybind11/pybind11.h>

void bindScope(pybind11::module_& module);
