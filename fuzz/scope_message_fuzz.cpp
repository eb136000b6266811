// The simulated scope takes any bytes as a message, as `kvx sim serve` hands a
// client's bytes to it: the first byte chooses the family and whether the message is
// cut in two writes; the rest is the message. Besides the sanitizers' own reports,
// every input must leave the status consistent: the event queue within its bound,
// MAV exactly while a reply waits, and a reply that reads out whole.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/families.h"
#include "sim/scope.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto& families = sim::families();
    const sim::Family& family = families[data[0] % families.size()];
    bool inTwo = data[0] & 0x80;
    const BYTE* message = data + 1;
    DWORD length = DWORD(size - 1);

    sim::Scope scope(family);
    // A reference of each kind to write into, and the formats a client may choose.
    const std::string setup = "allocate:waveform:REF1 500;:data:target REF1";
    scope.listen(reinterpret_cast<const BYTE*>(setup.data()), DWORD(setup.size()), true);
    if (inTwo && length > 1) {
        scope.listen(message, length / 2, false);
        scope.listen(message + length / 2, length - length / 2, true);
    } else {
        scope.listen(message, length, true);
    }
    require(scope.status().queue.size() <= sim::eventsKept);

    std::string reply(1 << 16, '\0');
    for (int reads = 0; scope.status().messageAvailable; ++reads) {
        require(reads < 1 << 12);
        sim::Talk talk = scope.talk(reinterpret_cast<BYTE*>(reply.data()), DWORD(reply.size()));
        require(talk.count > 0);
    }
    // Nothing waits once read: a further read gives nothing and raises one event.
    scope.clearErrors();
    BYTE byte;
    require(scope.talk(&byte, 1).count == 0);
    require(scope.errors().size() == 1);
    require(scope.status().queue.size() <= sim::eventsKept);
    return 0;
}
