// The adapter's "++" commands and the settings they keep. A setting command with no
// argument prints its value; a bad argument or an unknown command leaves everything
// as it is and says so in the trace ("adapter: ...").
//
//   ++addr [PAD [SAD]]    the device of the data lines; SAD 96..126 for secondary 0..30
//   ++auto 0|1            1: read after every data line, as ++read eoi
//   ++eoi 0|1             END on the last byte of a data line
//   ++eos 0..3            appended to a data line: CR LF, CR, LF, nothing
//   ++eot_enable 0|1      append eot_char to a read that ended with END
//   ++eot_char 0..255
//   ++read [eoi|N]        the device's reply up to END, or up to and with the byte N
//   ++read_tmo_ms 1..3000 kept and printed only: the simulated bus never makes a read
//                         wait, a device with nothing to say gives nothing at once
//   ++ifc  ++loc  ++clr   interface clear, go to local and selected device clear
//   ++spoll [PAD [SAD]]   a serial poll of the device (of ++addr without arguments):
//                         its status byte in decimal
//   ++srq                 1 while a device requests service, else 0
//   ++mode [1]            controller mode only; 0 is refused
//   ++ver  ++rst          the version line; all settings back to their defaults
//   ++savecfg [0|1]       accepted: the settings live as long as the server
//
// Printed values end in CR LF. The defaults: the scope's address, auto 0 (the client
// asks with ++read), eoi 1, eos 0, eot_enable 0, eot_char 10, read_tmo_ms 500.
#pragma once

#include <string>
#include <string_view>

#include "serve/controller.h"

namespace serve {

struct AdapterSettings {
    gpib::BusAddress address;
    int autoRead = 0;
    int endOnLast = 1;
    int eos = 0;
    int eotEnable = 0;
    int eotChar = '\n';
    int readTimeoutMs = 500;
};

struct Adapter {
    Controller controller;
    AdapterSettings defaults;  // what ++rst returns to
    AdapterSettings settings;
};

// One "++" line, without its "++".
void runAdapterCommand(Adapter& adapter, std::string_view line, std::string& reply);
// The device's reply as the adapter passes it on: as it came, and eot_char after it
// when it ended with END and eot_enable is on.
void readFromDevice(const Adapter& adapter, int stop, std::string& reply);

}  // namespace serve
