// The user in charge of dialogs and boxes. With none set, a user of last resort
// cancels every dialog and box at once and keeps a list of what it cancelled.
#include "win16/ui.h"

namespace win16 {

namespace {

class Nobody : public Ui {
public:
    void runDialog(DialogSession& dialog) override {
        events.push_back("dialog " + std::to_string(dialog.templateId()) + " cancelled");
        dialog.pressEscape();  // the manager ends it with -1 when Escape does not
    }

    INT16 messageBox(const MessageBoxRequest& request) override {
        INT16 answer = cancelAnswer(request.style);
        events.push_back("box " + request.caption + ": " + request.text + " answered " + std::to_string(answer));
        return answer;
    }

    std::vector<std::string> events;
};

Nobody& nobody() {
    static Nobody user;
    return user;
}

Ui* inCharge = nullptr;

}  // namespace

void setUi(Ui* ui) { inCharge = ui == &nobody() ? nullptr : ui; }
Ui* currentUi() { return inCharge ? inCharge : &nobody(); }

std::vector<std::string> unattendedEvents() { return nobody().events; }
void clearUnattendedEvents() { nobody().events.clear(); }

}  // namespace win16
