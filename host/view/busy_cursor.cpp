/*
 * Cursor changes arrive through a plain static callback, which finds the object in a process-wide
 * pointer and notes under the mutex when a wait began. A thread of the object's own turns these
 * notes into "busy" events, so the caller that sets the cursor does not sit out the delay.
 */
#include "host/view/busy_cursor.h"

#include <atomic>

#include "win16/dialogs.h"

namespace view {

namespace {

constexpr auto longWait = std::chrono::milliseconds(100);

// The platform's cursor listener is a plain function: it finds the one listener
// of the process here.
std::atomic<BusyCursor*>& listening() {
    static std::atomic<BusyCursor*> listener{nullptr};
    return listener;
}

}  // namespace

BusyCursor::BusyCursor(EventHub& events) : events_(events) {
    watcher_ = std::thread([this] { watch(); });
    // The pointer is set before the callback is registered, so the first cursor change already
    // finds this object.
    listening() = this;
    win16::setCursorListener(&BusyCursor::onCursor);
}

BusyCursor::~BusyCursor() {
    win16::setCursorListener(nullptr);
    listening() = nullptr;
    {
        std::lock_guard lock(mutex_);
        leaving_ = true;
    }
    changed_.notify_all();
    watcher_.join();
}

void BusyCursor::onCursor(HCURSOR cursor) {
    BusyCursor* self = listening();
    if (!self) return;
    const bool wait = cursor == LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
    {
        std::lock_guard lock(self->mutex_);
        // The same cursor set again must not restart the clock, or a wait whose cursor is set
        // repeatedly would keep postponing its event.
        if (wait == self->waiting_) return;
        self->waiting_ = wait;
        self->since_ = std::chrono::steady_clock::now();
    }
    self->changed_.notify_all();
}

void BusyCursor::watch() {
    std::unique_lock lock(mutex_);
    while (!leaving_) {
        if (waiting_ && !told_) {
            // Told once it has lasted, unless it ends first.
            const auto due = since_ + longWait;
            // True means the wait ended or the object is going: a wait of 60 ms publishes nothing.
            // False means the time ran out with the wait still on.
            if (changed_.wait_until(lock, due, [this] { return leaving_ || !waiting_; })) continue;
            told_ = true;
            events_.publish("busy", R"({"waiting":true})");
        } else if (!waiting_ && told_) {
            told_ = false;
            events_.publish("busy", R"({"waiting":false})");
        } else {
            changed_.wait(lock);
        }
    }
}

}  // namespace view
