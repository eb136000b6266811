// The C++ side of bench/python_acquire_bench.py: acquisitions of CH1 from the
// simulated kvx910 on the virtual clock through the kvx command's library, the same
// calls the Python module makes, each copied out of the host's sample block.
// After a first acquisition it prints "ready"; then for every line on standard input
// it makes one round of ACQUISITIONS acquisitions and prints its time in seconds, so
// that the benchmark can take turns with the module in one warm process.
//   python_acquire_reference POINTS ACQUISITIONS STATE_DIR
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "host/flows/flows.h"
#include "host/waveform_view.h"
#include "host/waveforms.h"
#include "sim/backend.h"
#include "win16/memory.h"

namespace {

// The samples of one acquisition, 0 when it failed.
size_t acquireOnce(Session& session, const AcquireOptions& acquire) {
    Acquired acquired = acquireWaveform(session, acquire, 0);
    size_t points = 0;
    if (acquired.record && acquired.waveform) points = viewOf(acquired.waveform, acquired.record).upper.size();
    GlobalFree(acquired.record);
    freeAllWaveforms();
    return points;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: python_acquire_reference POINTS ACQUISITIONS STATE_DIR\n");
        return 2;
    }
    sim::registerBackend();
    const std::string points = argv[1];
    const int acquisitions = std::atoi(argv[2]);
    GlobalOptions options;
    options.virtualTime = true;
    options.simSettings = {"record-length=" + points};
    options.stateDir = argv[3];
    Session session;
    if (!openSession(options, session)) {
        closeSession(session);
        return 1;
    }
    AcquireOptions acquire;
    acquire.source = "CH1";
    bool complete = acquireOnce(session, acquire) == size_t(std::atol(points.c_str()));
    if (complete) std::printf("ready\n");
    std::fflush(stdout);
    for (std::string line; complete && std::getline(std::cin, line);) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; complete && i < acquisitions; ++i) complete = acquireOnce(session, acquire) > 0;
        std::printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::fflush(stdout);
    }
    closeSession(session);
    if (!complete) {
        std::fprintf(stderr, "python_acquire_reference: an acquisition failed\n");
        return 1;
    }
    return 0;
}
