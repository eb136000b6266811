// A capture in progress as "busy" events, so that the page shows the driver's wait
// for the board (a second on the real clock, in which the driver shows nothing) as
// waiting. A wait is told once it has lasted a tenth of a second: the many short
// ones of a capture on the virtual clock would flood the page and show nothing a
// person could read.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/view/event_hub.h"

namespace view {

class BusyWatch {
public:
    explicit BusyWatch(EventHub& events);
    ~BusyWatch();
    BusyWatch(const BusyWatch&) = delete;
    BusyWatch& operator=(const BusyWatch&) = delete;

    // Around a call that may wait for the scope.
    void enter();
    void leave();

private:
    void watch();

    EventHub& events_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool told_ = false;  // the page was told of the wait
    bool leaving_ = false;
    std::chrono::steady_clock::time_point since_;
    std::thread watcher_;
};

}  // namespace view
