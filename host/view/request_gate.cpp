/*
 * Decides whether a request may reach the server, and makes what that decision rests on: the
 * random token, the cookie that carries it and the list of accepted host names. A request is
 * judged by Host first, then Origin, then token, and the first failure gives the answer. The host
 * list and the Host comparison both use the host:port form, so the port has to match too.
 */
#include "host/view/request_gate.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace view {

namespace {

std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Compares every byte whatever the first difference, so that the time an answer
// takes tells nothing of how much of a guess was right.
bool sameSecret(const std::string& given, const std::string& secret) {
    if (given.size() != secret.size()) return false;
    unsigned char difference = 0;
    // Differing bits are gathered with OR, so one wrong byte anywhere leaves the result nonzero.
    for (size_t i = 0; i < secret.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

// The token in a Cookie header ("a=1; kvx_view_token_8080=...; b=2"), "" when it has none.
std::string cookieToken(const std::string& header, const std::string& cookie) {
    // The "=" belongs to the comparison: without it the cookie for port 80 would also match the
    // one for port 8080.
    const std::string name = cookie + "=";
    size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        // In "a=1; kvx_view_token_8080=ab; b=2" the first round ends at the semicolon at 3, the
        // separators are skipped to 5, and the name matches there, giving "ab".
        if (header.compare(at, name.size(), name) == 0) return header.substr(at + name.size(), end - at - name.size());
        at = end;
    }
    return "";
}

bool knownHost(const GateRules& rules, const std::string& host) {
    const std::string wanted = lowered(host);
    return std::any_of(rules.hosts.begin(), rules.hosts.end(),
                       [&](const std::string& known) { return lowered(known) == wanted; });
}

}  // namespace

std::string withPort(const std::string& host, int port) {
    // A colon marks an IPv6 address, which needs brackets to keep its own colons apart from the
    // port's.
    const bool six = host.find(':') != std::string::npos;
    return (six ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool isLoopback(const std::string& address) {
    in_addr four{};
    in6_addr six{};
    if (inet_pton(AF_INET, address.c_str(), &four) == 1) return (ntohl(four.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, address.c_str(), &six) == 1 && IN6_IS_ADDR_LOOPBACK(&six);
}

std::string tokenCookieName(int port) { return "kvx_view_token_" + std::to_string(port); }

Verdict judge(const GateRules& rules, const RequestFacts& request) {
    if (!request.hasHost) return {400, "no Host header"};
    if (!knownHost(rules, request.host)) return {403, "the Host " + request.host + " is not this server"};
    // A request without an Origin skips this check and still has to pass the token check.
    if (request.hasOrigin) {
        const std::string prefix = "http://";
        const std::string origin = lowered(request.origin);
        if (origin.rfind(prefix, 0) != 0 || !knownHost(rules, origin.substr(prefix.size())))
            return {403, "the Origin " + request.origin + " is not this server's page"};
    }
    const std::string fromCookie = cookieToken(request.cookie, rules.cookie);
    // A good cookie settles it before the query is looked at, so the cookie is not set again.
    if (!fromCookie.empty() && sameSecret(fromCookie, rules.token)) return {};
    // A stale cookie does not refuse the request yet: a right token in the query still lets it
    // through and replaces the cookie.
    if (!request.queryToken.empty()) {
        if (sameSecret(request.queryToken, rules.token)) return {0, "", true};
        return {403, "wrong token"};
    }
    if (!fromCookie.empty()) return {403, "wrong token"};
    return {401, "no token: open the address that kvx view printed"};
}

std::string tokenCookieHeader(const GateRules& rules) {
    // HttpOnly hides the token from the page's scripts, and SameSite=Strict keeps the browser from
    // sending it with requests that other sites start.
    return rules.cookie + "=" + rules.token + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string newToken() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        // The call may deliver fewer bytes than asked for, so the loop goes on from where it
        // stopped.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) return "";
        got += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        // High half first: the byte 0xa7 becomes "a7".
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

std::vector<std::string> hostNamesFor(const std::string& address, int port) {
    std::vector<std::string> names;
    in_addr four{};
    in6_addr six{};
    const bool isFour = inet_pton(AF_INET, address.c_str(), &four) == 1;
    const bool isSix = !isFour && inet_pton(AF_INET6, address.c_str(), &six) == 1;
    const bool wildcard = (isFour && four.s_addr == htonl(INADDR_ANY)) || (isSix && IN6_IS_ADDR_UNSPECIFIED(&six));
    // A wildcard address is one to bind to, not one to be reached at, so the names below stand in
    // for it.
    if (!wildcard) names.push_back(withPort(address, port));
    if (wildcard || isLoopback(address)) names.push_back(withPort("localhost", port));
    if (wildcard) {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) == 0) {
            for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
                // An interface may have no address at all.
                if (!entry->ifa_addr) continue;
                const int family = entry->ifa_addr->sa_family;
                // IPv4 addresses are listed for both wildcards, IPv6 ones just when the server is
                // bound to the IPv6 wildcard.
                if (family != AF_INET && (family != AF_INET6 || !isSix)) continue;
                char text[INET6_ADDRSTRLEN] = "";
                const void* raw = family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr)
                                                    : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr);
                if (inet_ntop(family, raw, text, sizeof text)) names.push_back(withPort(text, port));
            }
            freeifaddrs(list);
        }
        char hostName[256] = "";
        // The last byte of the zeroed buffer is held back, so a name cut short still ends in a
        // null.
        if (gethostname(hostName, sizeof hostName - 1) == 0 && hostName[0]) names.push_back(withPort(hostName, port));
    }
    return names;
}

}  // namespace view
