/*
 * Publishers append numbered events to a bounded queue, and readers block until a number higher
 * than their last one appears. One mutex guards the queue, the counter and the closed flag.
 */
#include "host/view/event_hub.h"

namespace view {

void EventHub::publish(const std::string& name, const std::string& data) {
    {
        std::lock_guard lock(mutex_);
        // Numbers start at 1, so a reader that passes 0 gets everything still kept.
        events_.push_back({++lastId_, name, data});
        // Event 257 pushes out event 1; a reader that far behind continues from 2.
        if (events_.size() > kept) events_.pop_front();
    }
    changed_.notify_all();
}

std::vector<Event> EventHub::after(uint64_t after, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return closed_ || lastId_ > after; });
    std::vector<Event> found;
    // Closing wins over events still queued: they are not handed out any more.
    if (closed_) return found;
    for (const Event& event : events_)
        if (event.id > after) found.push_back(event);
    return found;
}

uint64_t EventHub::lastId() {
    std::lock_guard lock(mutex_);
    return lastId_;
}

void EventHub::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool EventHub::closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::string eventStreamText(const Event& event) {
    // JSON text has no line breaks of its own (nlohmann's dump escapes them).
    return "id: " + std::to_string(event.id) + "\nevent: " + event.name + "\ndata: " + event.data + "\n\n";
}

}  // namespace view
