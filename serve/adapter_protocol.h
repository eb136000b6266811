// The adapter's side of its network connection: lines end in LF or CR (CR LF is two
// ends, the empty line between them is skipped). ESC before CR, LF, ESC or '+' makes
// that byte plain data; an ESC before any other byte is itself data. A line that
// starts with two plain '+' is a "++" command (adapter_commands.h); any other line is
// a message to the device at ++addr, with the ++eos terminator and, with ++eoi 1,
// END on its last byte.
//
// A data line may hold largestMessage bytes, a command line longestLine; a longer one
// is discarded up to its end, with a trace line (problems.h). The settings belong to
// the connection: a client that leaves takes its settings and its unfinished line
// with it, and a device clear (DCL) drops what it left in the devices (at their GPIB
// ports: what another interface of the server holds at the scope stays), so that every
// client starts from the same adapter.
#pragma once

#include <cstddef>
#include <string>

#include "serve/adapter_commands.h"
#include "serve/interface.h"

namespace serve {

class AdapterInterface final : public Interface {
public:
    // The adapter at its defaults, in front of the device at `device`.
    AdapterInterface(const Controller& controller, gpib::BusAddress device);

    const char* name() const override;
    size_t input(const BYTE* bytes, size_t count, std::string& reply) override;
    // The next client meets the adapter as the first one did: its settings at their
    // defaults, and no device holding half a message or a reply of this one.
    void clientLeft() override;
    bool midMessage() const override;

private:
    bool commandLine() const;
    void forgetLine();
    void append(BYTE byte, bool escaped);
    void carryOutLine(std::string& reply);

    Adapter adapter_;
    std::string line_;
    bool escaping_ = false;     // the byte before was a plain ESC
    bool escapedHead_ = false;  // one of the first two bytes came escaped: a data line
    bool discarding_ = false;   // the line ran over its limit
};

}  // namespace serve
