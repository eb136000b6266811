// `kvx view` in a process of its own on a free loopback port, as a browser meets it:
// its address and token from the line it prints, requests through the HTTP
// library's client or, for what no client sends, as raw bytes on a socket.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "kit/serve_kit.h"

namespace kit {

class ViewProcess {
public:
    // kvx --sim-time virtual --state-dir STATE [options] view [view arguments]; use
    // with ASSERT_NO_FATAL_FAILURE.
    void start(const std::string& folder, const std::vector<std::string>& options = {},
               const std::vector<std::string>& viewArguments = {}) {
        std::vector<std::string> arguments{"--sim-time", "virtual", "--state-dir", folder + "/state"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("view");
        arguments.insert(arguments.end(), viewArguments.begin(), viewArguments.end());
        std::string printed;
        ASSERT_NO_FATAL_FAILURE(process.spawn(folder + "/view-errors", arguments, 1, printed));
        url = printed.substr(0, printed.find('\n'));
        const std::string prefix = "http://127.0.0.1:";
        ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
        port = std::stoi(url.substr(prefix.size()));
        const size_t at = url.find("?token=");
        ASSERT_NE(at, std::string::npos) << url;
        token = url.substr(at + 7);
        ASSERT_EQ(token.size(), 64u);
    }

    // A client that carries the token's cookie, as the page does once it has it.
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port);
        client.set_default_headers({{"Cookie", cookie()}});
        client.set_read_timeout(10, 0);
        return client;
    }

    // The token's cookie as the browser sends it back.
    std::string cookie() const { return "kvx_view_token_" + std::to_string(port) + "=" + token; }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    // The bytes sent as they are, and the head of the answer that came back (all that
    // came when the server closed first, or 2 s passed).
    std::string raw(const std::string& bytes) const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(uint16_t(port));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
            send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
            timeval wait{2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char chunk[4096];
            for (ssize_t n; reply.find("\r\n\r\n") == std::string::npos && (n = recv(fd, chunk, sizeof chunk, 0)) > 0;)
                reply.append(chunk, size_t(n));
        }
        close(fd);
        return reply;
    }

    ServerProcess process;
    std::string url, token;
    int port = 0;
};

}  // namespace kit
