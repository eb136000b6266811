// Where an instrument is on the bus, written as instrument resource strings are
// written at a bench: GPIB0::5::INSTR, GPIB1::7::3::INSTR (secondary address 3).
#pragma once

#include <string>

struct InstrumentResource {
    int board = 0;       // GPIB0..GPIB3
    int primary = 0;     // 0..30
    int secondary = -1;  // 0..30, -1 for none
};

// The kinds of resource this host speaks, as an error message names them.
constexpr const char* resourceKindsSpoken = "GPIB[board]::primary[::secondary][::INSTR]";

// Reads "GPIB[board]::primary[::secondary][::INSTR]" (any letter case; the board
// defaults to 0). Returns "" and fills `resource`, or says what is wrong with the
// text and leaves `resource` as it was.
std::string parseResource(const std::string& text, InstrumentResource& resource);

// The text of a resource, "GPIB0::5::INSTR" or "GPIB0::5::3::INSTR".
std::string resourceText(const InstrumentResource& resource);
