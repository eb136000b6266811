// Who may talk to the view's server: a request comes through only when it is for
// the server's own address (its Host header, against DNS rebinding), comes from the
// page the server serves (its Origin header, when a browser sends one, against
// cross-site requests) and carries the secret token, in the cookie that the first
// URL sets or in that URL's query.
#pragma once

#include <string>
#include <vector>

namespace view {

struct GateRules {
    std::string token;
    std::string cookie;              // the token cookie's name, tokenCookieName(port)
    std::vector<std::string> hosts;  // "127.0.0.1:8080", "localhost:8080": what Host may say
};

struct RequestFacts {
    bool hasHost = false;
    std::string host;
    bool hasOrigin = false;
    std::string origin;
    std::string cookie;      // the Cookie header, "" when none
    std::string queryToken;  // ?token=..., "" when none
};

struct Verdict {
    int status = 0;          // 0: let through; else the answer's status
    std::string reason;      // why it was refused
    bool setCookie = false;  // the token came in the query: set it as the cookie
};

// "kvx_view_token_PORT": a browser keeps one cookie of a name for a host whatever its
// port, so that views at two ports of 127.0.0.1 would otherwise take each other's token.
std::string tokenCookieName(int port);

Verdict judge(const GateRules& rules, const RequestFacts& request);

// The Set-Cookie header's value that hands the token to the page.
std::string tokenCookieHeader(const GateRules& rules);

// 32 random bytes as 64 hexadecimal digits; "" when the system gives no randomness.
std::string newToken();

// "127.0.0.1:8080", "[::1]:8080": a host and port as Host and a URL say them.
std::string withPort(const std::string& host, int port);

// Whether the numeric address is a loopback one.
bool isLoopback(const std::string& address);

// The names that Host may carry for a server bound to `address` at `port`: the
// address itself, and for loopback "localhost"; for a wildcard address every address
// of the machine's interfaces and its host name.
std::vector<std::string> hostNamesFor(const std::string& address, int port);

}  // namespace view
