// Loading a driver build and reaching its exports by ordinal, with the signature
// the host and the driver agree on.
#pragma once

#include <string>

#include "records/exports.h"
#include "win16/modules.h"

// The file of a build, e.g. "kvx910.so", found through the library search path.
std::string driverFileName(const std::string& model);

// The instance of the loaded build, or LoadLibrary's error below 32.
HINSTANCE loadDriver(const std::string& fileOrPath);

// What a LoadLibrary error means, for a message.
std::string loadErrorText(HINSTANCE error);

// The export's function, or nullptr when the build does not export that ordinal.
template <class E>
typename E::Signature* driverExport(HINSTANCE driver, const E&) {
    FARPROC proc = GetProcAddress(driver, MAKEINTRESOURCE(E::ordinal));
    return proc ? win16::procFromInstance<typename E::Signature>(proc) : nullptr;
}
