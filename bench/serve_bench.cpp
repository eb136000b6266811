// kvx sim serve's socket port as a client meets it: a write followed by a query, the
// pattern where a client's Nagle algorithm waits for the acknowledgement of the
// write. Argument 1: the client sets TCP_NODELAY; 0: it leaves Nagle on.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/sim_server.h"

namespace {

// kvx sim serve on free ports.
SimServer startServer() {
    return SimServer({"sim", "serve", "--listen", "127.0.0.1:0", "--socket-listen", "127.0.0.1:0"}, {"socket"});
}

void WriteThenQuery(benchmark::State& state) {
    SimServer server = startServer();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port("socket"));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    int noDelay = int(state.range(0));
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    char reply[256];
    for (auto _ : state) {
        if (send(fd, "header off\n", 11, 0) != 11 || send(fd, "ID?\n", 4, 0) != 4) std::abort();
        for (ssize_t got = 0; got <= 0 || reply[got - 1] != '\n';)
            if ((got = recv(fd, reply, sizeof reply, 0)) <= 0) std::abort();
    }
    close(fd);
}

}  // namespace

BENCHMARK(WriteThenQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
