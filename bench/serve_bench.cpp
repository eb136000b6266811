// kvx sim serve's socket port as a client meets it: a write followed by a query, the
// pattern where a client's Nagle algorithm waits for the acknowledgement of the
// write. Argument 1: the client sets TCP_NODELAY; 0: it leaves Nagle on.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// kvx sim serve on free ports; the socket port from the lines it prints.
struct Server {
    pid_t pid = -1;
    int socketPort = 0;

    Server() {
        int out[2];
        if (pipe(out) != 0) std::abort();
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            std::string kvx = std::string(KVX_BINARY_DIR) + "/kvx";
            execl(kvx.c_str(), kvx.c_str(), "sim", "serve", "--listen", "127.0.0.1:0", "--socket-listen",
                  "127.0.0.1:0", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        char name[32], address[64];
        while (std::fscanf(lines, "%31s %63s", name, address) == 2)
            if (std::string(name) == "socket") {
                socketPort = std::atoi(std::string(address).substr(std::string(address).rfind(':') + 1).c_str());
                break;
            }
        std::fclose(lines);
        if (socketPort == 0) std::abort();
    }
    ~Server() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

void WriteThenQuery(benchmark::State& state) {
    Server server;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(server.socketPort));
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
