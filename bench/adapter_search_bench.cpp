// The driver's search through a "++" adapter, one address at a time: the probe of
// findListener (the scope addressed to listen, "ID?", then to talk and a read of 510
// bytes under the driver's 10 s board timeout) against `kvx sim serve`'s adapter
// port, at an empty address and at the scope's. The driver waits 100 ms before each
// probe on top. The floor is the adapter's own read timeout, which it waits for a
// byte before it gives a read up: the shortest an empty address can cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/sim_server.h"
#include "gpib/backend.h"
#include "gpib/boards.h"
#include "gpib/config.h"

namespace {

constexpr int scopeAddress = 5, emptyAddress = 4;
constexpr DWORD boardTimeoutMicroseconds = 10000000;  // T10s, as the driver sets it
constexpr double adapterReadTimeoutMs = 3000;          // "++read_tmo_ms" at its largest

// kvx sim serve with its scope at scopeAddress.
SimServer startServer() {
    return SimServer({"--address", std::to_string(scopeAddress), "sim", "serve", "--listen", "127.0.0.1:0",
                      "--socket-listen", "127.0.0.1:0"},
                     {"prologix"});
}

// One probe as findListener makes it; whether the scope answered.
bool probe(gpib::Backend& board, int address) {
    const BYTE listen[] = {95, 63, 64, BYTE(32 + address)}, talk[] = {95, 63, 32, BYTE(64 + address)};
    board.sendCommands(listen, sizeof listen);
    const BYTE query[] = {'I', 'D', '?'};
    board.write(query, sizeof query, true, boardTimeoutMicroseconds);
    board.sendCommands(talk, sizeof talk);
    BYTE reply[511];
    gpib::Transfer read = board.read(reply, 510, boardTimeoutMicroseconds);
    const BYTE untalk[] = {95, 63};
    board.sendCommands(untalk, sizeof untalk);
    return read.outcome == gpib::Outcome::done && read.count > 0;
}

double msOf(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void AdapterSearchPerAddress(benchmark::State& state) {
    SimServer server = startServer();
    if (!gpib::configure("GPIB0 prologix device=tcp:" + server.address("prologix")).empty()) std::abort();
    gpib::Backend& board = *gpib::board(0);
    if (board.open() != gpib::Outcome::done || !probe(board, scopeAddress)) std::abort();
    double answering = 1e300, empty = 1e300;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (probe(board, emptyAddress)) std::abort();
        empty = std::min(empty, msOf(std::chrono::steady_clock::now() - begin));
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!probe(board, scopeAddress)) std::abort();
        answering = std::min(answering, msOf(std::chrono::steady_clock::now() - start));
        state.ResumeTiming();
    }
    state.counters["answering_ms"] = answering;
    state.counters["floor_ms"] = adapterReadTimeoutMs;
    state.counters["x_floor"] = empty / adapterReadTimeoutMs;
    state.counters["board_timeout_ms"] = boardTimeoutMicroseconds / 1000.0;
    gpib::resetConfiguration();
}

}  // namespace

// Each empty probe waits out the adapter's timeout: a few iterations tell it.
BENCHMARK(AdapterSearchPerAddress)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
