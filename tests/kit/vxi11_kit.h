// A simulated board served as a VXI-11 gateway on loopback from a thread of the test,
// the way kvx sim serve --vxi11 serves it, for a board of the same process (or a
// client) to reach over TCP.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "gpib/boards.h"
#include "serve/vxi11_ports.h"

namespace kit {

class GatewayThread {
public:
    GatewayThread(int board, std::vector<gpib::BusAddress> devices, serve::ClientTimeouts timeouts = {})
        : gateway_(serve::Controller{board, gpib::board(board), 0}, std::move(devices)),
          ports_(gateway_, board, timeouts) {
        serve::takeControl({board, gpib::board(board), 0});
        error = ports_.listen("127.0.0.1:0", "127.0.0.1:0");
        for (const std::string& line : ports_.portLines()) {
            std::string address = line.substr(line.find(' ') + 1);
            uint16_t port = uint16_t(std::stoul(address.substr(address.rfind(':') + 1)));
            if (line.starts_with("vxi11 ")) corePort = port;
            if (line.starts_with("portmapper ")) portmapperPort = port;
        }
        if (error.empty()) thread_ = std::thread([this] { run(); });
    }
    ~GatewayThread() {
        uint64_t one = 1;
        if (::write(stop_, &one, sizeof one) < 0) std::abort();
        if (thread_.joinable()) thread_.join();
        ::close(stop_);
    }
    GatewayThread(const GatewayThread&) = delete;
    GatewayThread& operator=(const GatewayThread&) = delete;

    std::string error;
    uint16_t corePort = 0;
    uint16_t portmapperPort = 0;

private:
    void run() {
        for (;;) {
            std::vector<pollfd> polled{{stop_, POLLIN, 0}};
            ports_.watch(polled);
            if (::poll(polled.data(), nfds_t(polled.size()), ports_.timeoutMs()) < 0) continue;
            if (polled[0].revents) break;
            ports_.serve(polled.data() + 1, polled.size() - 1);
        }
        ports_.closeAll();
    }

    serve::Vxi11Gateway gateway_;
    serve::Vxi11Ports ports_;
    int stop_ = ::eventfd(0, EFD_CLOEXEC);
    std::thread thread_;
};

}  // namespace kit
