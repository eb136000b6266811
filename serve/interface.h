// One listening interface of the server (the adapter's "++" port, the socket
// instrument, ...): an object with its own parser of what its client sends and its
// own message state towards the scope, as an instrument with several interfaces keeps
// them apart. Nothing one interface's client sends is joined to another's; where two
// interfaces reach one scope, the scope takes whole messages from one at a time. A
// new kind of interface is one more class beside the others.
#pragma once

#include <cstddef>
#include <string>

#include "win16/types.h"

namespace serve {

class Interface {
public:
    virtual ~Interface() = default;
    // The first word of its port line ("prologix", "socket").
    virtual const char* name() const = 0;
    // Takes the client's bytes up to the end of the first message (all of them when
    // none ends) and carries it out; what goes back to the client is appended to
    // `reply`. Returns the count taken, at least one of `count` > 0.
    virtual size_t input(const BYTE* bytes, size_t count, std::string& reply) = 0;
    // The client has gone: what it left unfinished goes with it, and the next client
    // meets the interface as the first one did.
    virtual void clientLeft() = 0;
    // Whether it holds part of a message that has not ended yet (the server gives a
    // message a time to arrive whole).
    virtual bool midMessage() const = 0;
};

}  // namespace serve
