// The driver's wait cursor (shown while it waits for the board and talks to the
// scope) as "busy" events, so that the page shows the wait as waiting. A wait is
// told once it has lasted a tenth of a second: the many short ones of a capture on
// the virtual clock would flood the page and show nothing a person could read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/view/event_hub.h"
#include "win16/types.h"

namespace view {

class BusyCursor {
public:
    explicit BusyCursor(EventHub& events);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    static void onCursor(HCURSOR cursor);
    void watch();

    EventHub& events_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;  // the driver shows the wait cursor
    bool told_ = false;     // the page was told of the wait
    bool leaving_ = false;
    std::chrono::steady_clock::time_point since_;
    std::thread watcher_;
};

}  // namespace view
