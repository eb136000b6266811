/*
 * Callers bracket a slow call with enter and leave, which change a flag under the mutex and wake a
 * thread. That thread publishes "busy" events once the flag has stayed set long enough.
 */
#include "host/view/busy_watch.h"

namespace view {

namespace {

constexpr auto longWait = std::chrono::milliseconds(100);

}  // namespace

// The thread uses the mutex, the condition and the flags at once, so watcher_ has to stay the last
// member declared: members are initialised in that order.
BusyWatch::BusyWatch(EventHub& events) : events_(events), watcher_([this] { watch(); }) {}

BusyWatch::~BusyWatch() {
    {
        std::lock_guard lock(mutex_);
        leaving_ = true;
    }
    changed_.notify_all();
    watcher_.join();
}

void BusyWatch::enter() {
    {
        std::lock_guard lock(mutex_);
        // A flag, not a count: one leave ends the wait, however many enters came before.
        waiting_ = true;
        since_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
}

void BusyWatch::leave() {
    {
        std::lock_guard lock(mutex_);
        waiting_ = false;
    }
    changed_.notify_all();
}

void BusyWatch::watch() {
    std::unique_lock lock(mutex_);
    while (!leaving_) {
        if (waiting_ && !told_) {
            // Told once it has lasted, unless it ends first.
            const auto due = since_ + longWait;
            if (changed_.wait_until(lock, due, [this] { return leaving_ || !waiting_; })) continue;
            told_ = true;
            events_.publish("busy", R"({"waiting":true})");
        } else if (!waiting_ && told_) {
            // Reached after a true event was published, so the page gets true and false in pairs.
            told_ = false;
            events_.publish("busy", R"({"waiting":false})");
        } else {
            changed_.wait(lock);
        }
    }
}

}  // namespace view
