// The bytes VXI-11 clients send to the simulated gateway: record-marked ONC RPC calls
// on two connections of the core channel and one of the abort channel, with the
// gateway's clock moving on between records. The input is pieces: a byte whose low
// two bits choose the connection, a 16-bit length (big-endian), then that many bytes. Besides
// the sanitizers' own reports: every record boundary is followed with progress, a
// stream that breaks is given up, and once the connections have closed the gateway
// holds no link or waiting call and serves a new client that sets the bus up and
// clears the scope, as at the start.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gpib/boards.h"
#include "gpib/config.h"
#include "gpib/rpc_record.h"
#include "gpib/trace.h"
#include "gpib/vxi11_messages.h"
#include "serve/limits.h"
#include "serve/vxi11_gateway.h"
#include "sim/backend.h"

namespace {

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "vxi11 rpc fuzz: %s\n", what);
    std::abort();
}

// A small record limit, so that the fuzzer meets it.
constexpr size_t largestRecord = 4096;

struct Connection {
    serve::ConnectionId id;
    gpib::rpc::RecordReader reader{largestRecord};
    bool closed = false;
};

void feed(serve::Vxi11Gateway& gateway, Connection& connection, std::string_view bytes, bool abortChannel,
          serve::GatewayClock::time_point& now) {
    while (!bytes.empty() && !connection.closed) {
        // A call that waits (up to days for a lock) ends by its deadline at the latest.
        if (!abortChannel && gateway.waiting(connection.id)) {
            now = std::max(now + std::chrono::milliseconds(500), gateway.nextDeadline().value_or(now));
            gateway.due(now);
            continue;
        }
        size_t taken = connection.reader.take(bytes);
        check(taken <= bytes.size(), "took more than it was given");
        bytes.remove_prefix(taken);
        if (connection.reader.broken()) {
            connection.closed = true;
            gateway.connectionClosed(connection.id);
            return;
        }
        if (!connection.reader.hasRecord()) {
            check(taken > 0 || bytes.empty(), "no progress");
            continue;
        }
        std::string record = connection.reader.takeRecord();
        std::string reply;
        if (abortChannel) gateway.abortRecord(record, reply);
        else gateway.coreRecord(connection.id, record, now, reply);
        now += std::chrono::milliseconds(7);
        gateway.due(now);
    }
}

std::string identity(serve::Vxi11Gateway& gateway, serve::ConnectionId id, serve::GatewayClock::time_point now) {
    namespace v = gpib::vxi11;
    auto call = [&](uint32_t procedure, const std::string& arguments) {
        std::string reply;
        bool replied =
            gateway.coreRecord(id, gpib::rpc::callMessage({1, v::coreProgram, 1, procedure, {}}, arguments), now, reply);
        gpib::rpc::Reply parsed;
        check(replied && reply.size() > 4 && gpib::rpc::readReply(std::string_view(reply).substr(4), 1, parsed) &&
                  parsed.accepted,
              "a plain call unanswered");
        return std::string(parsed.results);
    };
    // As a careful client starts: the board at its own address 0 and out of a
    // half-sent message, and the scope cleared of what an earlier client left in it.
    v::CreateLinkResp board, link;
    check(v::decode(call(v::procedures::createLink, v::encode(v::CreateLinkParms{1, false, 0, "gpib0"})), board) &&
              board.error == 0,
          "no interface link for a new client");
    call(v::procedures::deviceDocmd, v::encode(v::DocmdParms{board.link, 0, 1000, 0, v::commands::busAddress, true, 2,
                                                             std::string(2, '\0')}));
    call(v::procedures::deviceDocmd,
         v::encode(v::DocmdParms{board.link, 0, 1000, 0, v::commands::ifcControl, true, 0, ""}));
    check(v::decode(call(v::procedures::createLink, v::encode(v::CreateLinkParms{1, false, 0, "inst0"})), link) &&
              link.error == 0,
          "no link for a new client");
    call(v::procedures::deviceClear, v::encode(v::GenericParms{link.link, 0, 0, 1000}));
    call(v::procedures::deviceWrite, v::encode(v::WriteParms{link.link, 1000, 0, v::flags::end, "ID?"}));
    v::ReadResp read;
    std::string results = call(v::procedures::deviceRead, v::encode(v::ReadParms{link.link, 1000, 1000, 0, 0, 0}));
    check(v::decode(results, read), "the read does not read");
    std::string text(read.data);
    gateway.connectionClosed(id);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::registerBackend();
    if (!gpib::configure("GPIB0 sim scope=kvx910@5").empty()) std::abort();
    gpib::traceTo(nullptr);
    gpib::setTracing(false);
    serve::Controller controller{0, gpib::board(0), 0};
    serve::takeControl(controller);
    serve::Vxi11Gateway gateway(controller, {{5, gpib::noSecondary}});
    serve::GatewayClock::time_point now{};

    std::string_view input(reinterpret_cast<const char*>(data), size);
    Connection connections[3] = {{1}, {2}, {3}};
    while (input.size() >= 3) {
        size_t which = size_t(input[0] & 3) % 3;
        size_t length = size_t(static_cast<unsigned char>(input[1])) << 8 | static_cast<unsigned char>(input[2]);
        input.remove_prefix(3);
        std::string_view piece = input.substr(0, length);
        input.remove_prefix(piece.size());
        feed(gateway, connections[which], piece, which == 2, now);
    }
    for (Connection& connection : connections) gateway.connectionClosed(connection.id);
    check(gateway.linkCount() == 0, "links left after every client left");
    check(!gateway.nextDeadline(), "a call left waiting");
    // Headers may have been turned off by a client: the identity with or without its own.
    check(identity(gateway, 9, now).find("ORN/KVX 910,V1.2") != std::string::npos,
          "a new client not served as at the start");
    return 0;
}
