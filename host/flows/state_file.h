// The state that the host keeps between runs: per instrument (board, primary address
// given, secondary address and model) the primary address where the scope was found
// and the settings block of the user's last dialog choices. One line each in
// DIR/instruments.txt:
//   GPIB<board> <address>[,<secondary>] <model> found <address> [settings <34 hex digits>]
// A line that does not read is dropped when the file is next written; an unreadable
// file, one that is not a regular file or one too large is an error.
#pragma once

#include <string>
#include <vector>

#include "win16/types.h"

struct InstrumentKey {
    int board = 0;
    int address = 0;
    int secondary = -1;  // none
    std::string model;
};

// The folder given with --state-dir, else $XDG_STATE_HOME/kvx; "" keeps no state.
std::string stateFolder(const std::string& given);

// What was remembered of an instrument; found -1 when nothing.
struct Recalled {
    int found = -1;
    bool settings = false;  // a settings block was hung on the record
    std::string error;      // the file could not be read
};
// Puts what was remembered for the instrument into its record: the found address
// when `takeFound`, and a settings block the record then owns when `takeSettings`.
Recalled recallInstrument(const std::string& folder, const InstrumentKey& key, HGLOBAL instrument, bool takeFound,
                          bool takeSettings);
// The addresses where earlier searches found a scope asked for at the board and
// addresses, under every model, in the file's order; none when nothing is remembered
// or the file cannot be read (recallInstrument says why).
std::vector<int> rememberedAddresses(const std::string& folder, int board, int address, int secondary);
// Remembers the record's found address and settings block, merged into what other
// runs remembered meanwhile (under a lock on the folder, waited for up to
// `lockWait` seconds); "" or what went wrong. Nothing for the folder "". Without
// `foundLearnt` (the scope did not answer and no search found it) the address
// remembered before stays.
std::string rememberInstrument(const std::string& folder, const InstrumentKey& key, HGLOBAL instrument,
                               double lockWait, bool foundLearnt = true);
// Forgets every remembered instrument; "" or what went wrong, `forgotten` the count.
std::string forgetInstruments(const std::string& folder, double lockWait, int& forgotten);
