// A 500000-point curve (2-byte points) from kvx sim serve, both on loopback: through
// the VXI-11 gateway by the project's RPC client (device_write of "curve?", then
// device_read to END), against the same bytes through the plain socket port and
// through pyvisa-py reading it over VXI-11 (read_raw, in a Python process of its own
// that times each read on its own clock). Target: VXI-11 at most 1.5x the socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/paired.h"
#include "bench/sim_server.h"
#include "gpib/rpc_client.h"
#include "gpib/vxi11_messages.h"

namespace {

constexpr int points = 500000;
const std::string setup = "header off;data:source CH1;encdg ribinary;width 2;start 1;stop 500000\n";
// "#7" and the seven digits of 1000000, the points, the line feed.
constexpr size_t curveBytes = 9 + 2 * size_t(points) + 1;

// kvx sim serve with a 500000-point record.
SimServer startServer() {
    return SimServer({"--sim", "record-length=500000", "sim", "serve", "--listen", "127.0.0.1:0", "--socket-listen",
                      "127.0.0.1:0", "--vxi11", "127.0.0.1:0", "--portmapper", "127.0.0.1:0"},
                     {"socket", "vxi11", "portmapper"});
}

int connectTo(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void sendAll(int fd, const std::string& text) {
    if (send(fd, text.data(), text.size(), 0) != ssize_t(text.size())) std::abort();
}

// The socket port: "curve?" and the whole block with its line feed.
size_t socketCurve(int fd, std::string& buffer) {
    sendAll(fd, "curve?\n");
    size_t have = 0;
    buffer.resize(curveBytes);
    while (have < curveBytes) {
        ssize_t got = recv(fd, buffer.data() + have, curveBytes - have, 0);
        if (got <= 0) std::abort();
        have += size_t(got);
    }
    return have;
}

class Vxi11Client {
public:
    explicit Vxi11Client(uint16_t port) {
        if (!client_.connect({true, "127.0.0.1", port, ""}, 5000).empty()) std::abort();
        link_ = call<gpib::vxi11::CreateLinkResp>(gpib::vxi11::procedures::createLink,
                                                  gpib::vxi11::CreateLinkParms{1, false, 0, "gpib0,1"})
                    .link;
    }
    size_t curve() {
        namespace v = gpib::vxi11;
        call<v::WriteResp>(v::procedures::deviceWrite, v::WriteParms{link_, 5000, 0, v::flags::end, "curve?"});
        size_t total = 0;
        for (;;) {
            v::ReadResp read = call<v::ReadResp>(v::procedures::deviceRead, v::ReadParms{link_, 1u << 24, 5000, 0, 0, 0});
            if (read.error) std::abort();
            total += read.data.size();
            if (read.reason & v::reasons::end) return total;
        }
    }

private:
    template <class Results, class Parms> Results call(uint32_t procedure, const Parms& parms) {
        std::string_view bytes;
        std::string problem;
        Results results;
        if (client_.call(gpib::vxi11::coreProgram, 1, procedure, gpib::vxi11::encode(parms), 10000, bytes, problem) !=
                gpib::rpc::CallStatus::done ||
            !gpib::vxi11::decode(bytes, results))
            std::abort();
        return results;
    }

    gpib::rpc::Client client_{size_t(17) << 20};
    int32_t link_ = 0;
};

// pyvisa-py in a Python process of its own, one read for each "go".
class PyvisaReader {
public:
    PyvisaReader(uint16_t portmapper) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::string script = std::string(KVX_SOURCE_DIR) + "/bench/vxi11_pyvisa_reader.py";
            std::string port = std::to_string(portmapper);
            execl("/usr/bin/python3", "python3", script.c_str(), port.c_str(), "TCPIP::127.0.0.1::gpib0,1::INSTR",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~PyvisaReader() {
        std::fclose(to_);
        std::fclose(from_);
        waitpid(pid_, nullptr, 0);
    }
    // Its own time of one read, in seconds.
    double curve() {
        std::fputs("go\n", to_);
        std::fflush(to_);
        double seconds = 0;
        size_t bytes = 0;
        if (std::fscanf(from_, "%lf %zu", &seconds, &bytes) != 2 || bytes != curveBytes) std::abort();
        return seconds;
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

void CurveThroughVxi11(benchmark::State& state) {
    SimServer server = startServer();
    int socketFd = connectTo(server.port("socket"));
    sendAll(socketFd, setup);
    Vxi11Client vxi11(server.port("vxi11"));
    PyvisaReader pyvisa(server.port("portmapper"));
    std::string buffer;
    Paired paired(state, {"socket", "pyvisa"});
    for (auto _ : state) {
        size_t got = 0;
        double subject = Paired::timeOf([&] { got = vxi11.curve(); });
        if (got != curveBytes) std::abort();
        double socket = Paired::timeOf([&] { socketCurve(socketFd, buffer); });
        paired.record(subject, {socket, pyvisa.curve()});
    }
    state.SetBytesProcessed(int64_t(state.iterations() * curveBytes));
    close(socketFd);
}

}  // namespace

// pyvisa-py reads in pieces of the size create_link gives (1 KiB), some 50 ms a curve:
// a fixed count keeps the run short.
BENCHMARK(CurveThroughVxi11)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
