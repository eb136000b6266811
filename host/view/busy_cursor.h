// The driver's wait cursor (shown while it waits for the board and talks to the
// scope) as "busy" events, so that the page shows the wait as waiting.
#pragma once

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
    EventHub& events_;
    bool waiting_ = false;
    static void onCursor(HCURSOR cursor);
};

}  // namespace view
