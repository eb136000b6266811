// The bytes a network client sends to kvx sim serve, on both of its ports in turn: the
// adapter's "++" line protocol and the plain socket instrument, in front of a fresh
// simulated scope for every input. The first byte sets the size of the pieces the
// bytes come in, as a server hands them over. Besides the sanitizers' own reports,
// every input must be taken piece by piece with progress, and leave nothing for the
// next client: after it left, both ports give the same identity and the adapter's
// settings are at their defaults.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gpib/boards.h"
#include "gpib/config.h"
#include "gpib/trace.h"
#include "serve/adapter_protocol.h"
#include "serve/socket_instrument.h"
#include "sim/backend.h"
#include "sim/scope.h"

namespace {

constexpr gpib::BusAddress scopeAddress{5, gpib::noSecondary};
const std::string settingQueries = "++addr\n++auto\n++eoi\n++eos\n++eot_enable\n++eot_char\n++read_tmo_ms\n";

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "serve client fuzz: %s\n", what);
    std::abort();
}

std::string feed(serve::Interface& interface, const BYTE* bytes, size_t count, size_t piece) {
    std::string reply;
    for (size_t at = 0; at < count;) {
        size_t end = at + std::min(piece, count - at);
        while (at < end) {
            size_t taken = interface.input(bytes + at, end - at, reply);
            check(taken > 0 && taken <= end - at, "a piece was not taken");
            at += taken;
        }
    }
    return reply;
}

std::string feed(serve::Interface& interface, const std::string& text) {
    return feed(interface, reinterpret_cast<const BYTE*>(text.data()), text.size(), text.size());
}

// A fresh scope behind both protocols, as kvx sim serve starts them.
struct Served {
    static serve::Controller freshBus() {
        sim::registerBackend();
        if (!gpib::configure("GPIB0 sim scope=kvx910@5").empty()) std::abort();
        gpib::traceTo(nullptr);
        serve::Controller controller{0, gpib::board(0), 0};
        serve::takeControl(controller);
        return controller;
    }
    serve::Controller controller = freshBus();
    serve::AdapterInterface adapter{controller, scopeAddress};
    serve::SocketInstrument socket{*sim::scopeAt(0, scopeAddress), 0, *controller.backend};
};

const std::string& defaultSettings() {
    static const std::string printed = [] {
        Served served;
        return feed(served.adapter, settingQueries);
    }();
    return printed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string& defaults = defaultSettings();
    Served served;
    size_t piece = 1 + data[0] % 64;
    feed(served.adapter, data + 1, size - 1, piece);
    served.adapter.clientLeft();
    feed(served.socket, data + 1, size - 1, piece);
    served.socket.clientLeft();

    std::string bySocket = feed(served.socket, "ID?\n");
    std::string byAdapter = feed(served.adapter, "ID?\n++read eoi\n");
    check(!bySocket.empty(), "no identity on the socket after the client left");
    check(bySocket == byAdapter, "the ports gave different identities after the client left");
    check(feed(served.adapter, settingQueries) == defaults, "the adapter's settings outlived the client");
    served.adapter.clientLeft();
    served.socket.clientLeft();
    gpib::clearTrace();
    return 0;
}
