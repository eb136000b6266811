// Which backend stands behind each board. A configuration is text, a line per board:
//
//     # the bench
//     GPIB0 sim address=0 scope=kvx910@1
//     GPIB1 sim scope=kvx270@5,3 scope=kvx950@7
//     GPIB2 none
//
// the board (GPIB0..GPIB3, any letter case), the kind of backend, then the backend's
// options, which the kind reads (gpib/backend_kinds.h): key=value words, so that a new
// backend brings options, not a new format. '#' starts a comment; blank lines are
// skipped; a board without a line has no backend. Kinds: "linux-gpib", a card of the
// Linux GPIB library (gpib/linux_gpib_backend.h); "prologix", a "++" controller
// adapter over TCP or a serial line (gpib/prologix_backend.h); "vxi11", a LAN/GPIB
// gateway (gpib/vxi11_backend.cpp); "none"; and those
// registered from outside the library: "sim", the simulated bus (sim/backend.h),
// where the program links it. A kind with a main option also takes the short form
// KIND:VALUE: "sim:kvx920@5" is "sim scope=kvx920@5", "linux-gpib:gpib1" is
// "linux-gpib board=gpib1", "prologix:tcp:10.0.0.7:1234" is
// "prologix device=tcp:10.0.0.7:1234", "vxi11:10.0.0.8" is "vxi11 host=10.0.0.8". An
// error names its line ("line 3: unknown backend 'serial'") and changes nothing.
//
// The default configuration is the file that the environment variable
// KVX_GPIB_CONFIG names; without it, the built-in configuration, which the program
// sets (none: no board has a backend).
//
// Applying a configuration replaces the backend of every board (a simulated bus, scopes
// and all).
#pragma once

#include <string>
#include <string_view>

namespace gpib {

// Each returns "" or the error, and remembers it for configurationError().
std::string configure(std::string_view text);
// Errors carry the file name: "bench.cfg: line 2: ...".
std::string configureFile(const std::string& path);
// One board, the others as they are: configureBoard(1, "sim scope=kvx920@5").
std::string configureBoard(int board, std::string_view backendAndOptions);
// What is wrong with a board's backend as configureBoard takes it; "" when it
// reads. Nothing is configured.
std::string checkBackend(std::string_view backendAndOptions);
// The default configuration again; a bad file leaves every board without a backend.
std::string resetConfiguration();
// The file of the default configuration, "" for the built-in one.
std::string configurationFile();

// The configuration used without a file, from the next reset (or the first use) on.
void setBuiltInConfiguration(std::string text);
std::string builtInConfiguration();

std::string configurationError();

}  // namespace gpib
