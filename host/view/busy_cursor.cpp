#include "host/view/busy_cursor.h"

#include <atomic>

#include "win16/dialogs.h"

namespace view {

namespace {

// The platform's cursor listener is a plain function: it finds the one listener
// of the process here.
std::atomic<BusyCursor*>& listening() {
    static std::atomic<BusyCursor*> listener{nullptr};
    return listener;
}

}  // namespace

BusyCursor::BusyCursor(EventHub& events) : events_(events) {
    listening() = this;
    win16::setCursorListener(&BusyCursor::onCursor);
}

BusyCursor::~BusyCursor() {
    win16::setCursorListener(nullptr);
    listening() = nullptr;
}

void BusyCursor::onCursor(HCURSOR cursor) {
    BusyCursor* self = listening();
    if (!self) return;
    const bool wait = cursor == LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT));
    if (wait == self->waiting_) return;
    self->waiting_ = wait;
    self->events_.publish("busy", wait ? R"({"waiting":true})" : R"({"waiting":false})");
}

}  // namespace view
