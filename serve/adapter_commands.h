// The adapter's "++" commands and the settings they keep, as a controller-mode
// adapter takes them; "++help" lists them all (see the tables in adapter_commands.cpp).
// A setting command with no argument prints its value; a bad argument or an unknown
// command leaves everything as it is and says so in the trace ("adapter: ..."), as do
// the commands of device mode (++lon, ++status), which this adapter never is in.
//
// ++spoll [PAD [SAD]] serially polls the device (of ++addr without arguments) and
// prints its status byte in decimal; ++srq prints 1 while a device requests service.
// ++read_tmo_ms is kept and printed only: the simulated bus never makes a read wait, a
// device with nothing to say gives nothing at once. ++savecfg is accepted: the
// settings live as long as the connection. ++trg sends GET and ++llo LLO; what a
// device does with them is its own affair (the simulated scope ignores both).
//
// Printed values end in CR LF. The defaults: the scope's address, auto 0 (the client
// asks with ++read), eoi 1, eos 0, eot_enable 0, eot_char 10, read_tmo_ms 500.
#pragma once

#include <string>
#include <string_view>

#include "serve/controller.h"
#include "serve/problems.h"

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
    Problems problems;  // of the client connected now
};

// One "++" line, without its "++".
void runAdapterCommand(Adapter& adapter, std::string_view line, std::string& reply);
// The device's reply as the adapter passes it on: as it came, and eot_char after it
// when it ended with END and eot_enable is on.
void readFromDevice(const Adapter& adapter, int stop, std::string& reply);

}  // namespace serve
