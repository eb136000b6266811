// The updates pushed to the pages: each event a name and a JSON text, numbered, the
// latest few kept so that a page that was busy drawing gets what it missed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace view {

struct Event {
    uint64_t id = 0;
    std::string name;  // "trace", "state", "message", "dialog" ...
    std::string data;  // JSON
};

class EventHub {
public:
    void publish(const std::string& name, const std::string& data);
    // The events after `after`, waiting up to `wait` for one; empty after the wait
    // or once the hub is closed.
    std::vector<Event> after(uint64_t after, std::chrono::milliseconds wait);
    uint64_t lastId();
    // Every waiter returns; the streams end.
    void close();
    bool closed();

private:
    static constexpr size_t kept = 256;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
    uint64_t lastId_ = 0;
    bool closed_ = false;
};

// One event as a server-sent event's lines.
std::string eventStreamText(const Event& event);

}  // namespace view
