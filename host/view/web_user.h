// The person at the page: the driver's dialogs are drawn there as forms and its
// message boxes as boxes, and what the person does there goes back to the dialog
// procedure, one action at a time, until the dialog ends. The driver's thread waits
// in runDialog and messageBox; the server's threads hand it the actions.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "host/flows/person.h"
#include "host/view/event_hub.h"

namespace view {

class WebUser : public Person {
public:
    explicit WebUser(EventHub& events) : events_(events) {}

    void runDialog(win16::DialogSession& dialog) override;
    INT16 messageBox(const win16::MessageBoxRequest& request) override;
    bool cancelled() const override { return cancelled_; }
    void clearCancelled() { cancelled_ = false; }

    // An action on dialog `dialog` ({"action": "click"|"type"|"enter"|"escape", "id", "text"});
    // the dialog as it then is, or nullopt when no such dialog is waiting (or the
    // person gave up waiting on it).
    std::optional<nlohmann::json> act(uint64_t dialog, const nlohmann::json& action);
    // The answer to box `box`; false when no such box is waiting or the answer is none of its buttons.
    bool answer(uint64_t box, INT16 answer);
    // What is on the page now, for a page that comes later: the dialog or box, or null.
    nlohmann::json showing();
    // Every dialog and box is cancelled from now on: the server is stopping.
    void leave();

private:
    struct Pending {
        nlohmann::json action;
        std::optional<nlohmann::json> reply;  // set by the driver's thread
        bool done = false;
    };

    nlohmann::json describe(win16::DialogSession& dialog, uint64_t id) const;
    nlohmann::json show(const std::string& event, nlohmann::json what);

    EventHub& events_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t nextId_ = 0;
    uint64_t shown_ = 0;              // dialogs and boxes shown, and their changes
    uint64_t dialogId_ = 0;           // the dialog waiting for actions, 0 for none
    std::deque<Pending*> actions_;    // for that dialog, in order
    uint64_t boxId_ = 0;              // the box waiting for an answer, 0 for none
    UINT boxStyle_ = 0;
    std::optional<INT16> boxAnswer_;
    nlohmann::json showing_;          // the dialog or box event last shown
    bool leaving_ = false;
    bool cancelled_ = false;
};

// The buttons of a message box style, as {answer, text}, in the platform's order.
nlohmann::json boxButtons(UINT style);

}  // namespace view
