// The state that the host keeps between runs: per board and primary address given
// on the command line, the primary address where the scope was found and the
// settings block of the user's last dialog choices. One line each in
// DIR/instruments.txt:  GPIB<board> <address> found <address> [settings <34 hex digits>]
#pragma once

#include <string>

#include "win16/types.h"

// The folder given with --state-dir, else $XDG_STATE_HOME/kvx; "" keeps no state.
std::string stateFolder(const std::string& given);
// Both do nothing for the folder "".
// Puts what was remembered for the board and address into the instrument record:
// the found address and a settings block the record then owns.
void recallInstrument(const std::string& folder, int board, int address, HGLOBAL instrument);
// Remembers the record's found address and settings block; "" or what went wrong.
std::string rememberInstrument(const std::string& folder, int board, int address, HGLOBAL instrument);
