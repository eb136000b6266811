// How long the server lets a client hold a connection without progress, the same for
// every port: one from whom nothing came and to whom nothing went for the idle time,
// and one whose message (a VXI-11 record) begun does not arrive whole in its time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace serve {

constexpr int defaultIdleTimeoutMs = 30000;
constexpr int defaultMessageTimeoutMs = 10000;
constexpr size_t defaultMinimumRate = size_t(16) << 10;

struct ClientTimeouts {
    int idleMs = defaultIdleTimeoutMs;  // 0: a client may stay idle for ever
    // A message begun must arrive whole within this time and one second for every
    // `minimumRate` bytes of it so far: a client that sends a byte now and then holds
    // its connection no longer than that, however short its pauses. 0: no such limit.
    int messageMs = defaultMessageTimeoutMs;
    size_t minimumRate = defaultMinimumRate;  // bytes a second
};

// When a message begun at `begun`, `bytes` of it come so far, must have arrived whole.
template <class TimePoint>
std::optional<TimePoint> messageDeadline(const ClientTimeouts& timeouts, const std::optional<TimePoint>& begun,
                                         size_t bytes) {
    if (timeouts.messageMs == 0 || !begun) return std::nullopt;
    return *begun + std::chrono::milliseconds(timeouts.messageMs) +
           std::chrono::milliseconds(bytes * 1000 / std::max<size_t>(timeouts.minimumRate, 1));
}

// "30 s", "250 ms": a timeout as the trace lines say it.
inline std::string timeoutText(int ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace serve
