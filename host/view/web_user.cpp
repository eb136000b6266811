/*
 * Puts the driver's dialogs and message boxes on the page and brings the person's answers back.
 * The thread that needs an answer blocks in runDialog() or messageBox(), while server threads
 * deliver input through act() and answer(). Both sides share one mutex and one condition variable.
 * show() publishes each change and remembers what a page that connects later must be given, and
 * leave() releases the waiting calls for good.
 */
#include "host/view/web_user.h"
#include "host/view/json_text.h"

#include "host/flows/command_user.h"
#include "win16/types.h"

namespace view {

namespace {

std::string kindOf(const DialogItemTemplate& item) {
    if (item.className == "EDIT") return "edit";
    if (item.className != "BUTTON") return "static";
    // The type is a number in the low bits of the style, not a set of flags, so it is masked and
    // compared whole.
    switch (item.style & BS_TYPEMASK) {
    case BS_DEFPUSHBUTTON: return "default";
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX: return "check";
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return "radio";
    case BS_GROUPBOX: return "group";
    default: return "button";
    }
}

}  // namespace

// `answer` is the number the page posts back and messageBox() returns, so MB_YESNO lists IDYES,
// then IDNO.
nlohmann::json boxButtons(UINT style) {
    using Button = std::pair<INT16, const char*>;
    std::vector<Button> buttons;
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_ABORTRETRYIGNORE: buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}}; break;
    case MB_YESNOCANCEL: buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, "Yes"}, {IDNO, "No"}}; break;
    case MB_RETRYCANCEL: buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}}; break;
    default: buttons = {{IDOK, "OK"}};
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [answer, text] : buttons) list.push_back({{"answer", answer}, {"text", text}});
    return list;
}

// Touches only the dialog, none of the shared state, so it needs no lock but must run on the
// dialog's thread.
nlohmann::json WebUser::describe(win16::DialogSession& dialog, uint64_t id) const {
    const DialogTemplate& shape = dialog.dialogTemplate();
    nlohmann::json items = nlohmann::json::array();
    for (const DialogItemTemplate& item : shape.items) {
        const INT16 control = INT16(item.id);
        items.push_back({{"id", control},
                         {"kind", kindOf(item)},
                         {"text", dialog.text(control)},
                         {"value", item.className == "EDIT" ? dialog.text(control) : ""},
                         {"checked", dialog.checked(control)},
                         {"enabled", dialog.enabled(control)},
                         {"visible", dialog.visible(control)},
                         {"focused", dialog.focusId() == control},
                         {"x", item.x},
                         {"y", item.y},
                         {"cx", item.cx},
                         {"cy", item.cy}});
    }
    return {{"dialog", id},         {"template", dialog.templateId()}, {"caption", shownText(dialog.caption())},
            {"cx", shape.cx},       {"cy", shape.cy},                  {"items", items},
            {"ended", dialog.ended()}};
}

// Call with mutex_ held: numbering and publishing under one lock keeps the stream in the order of
// `seq`.
nlohmann::json WebUser::show(const std::string& event, nlohmann::json what) {
    // Numbered, so that a page that gets an answer and the stream's events out of
    // order keeps the latest.
    what["seq"] = ++shown_;
    if (what.value("ended", false)) {
        showing_ = nullptr;
    } else {
        showing_ = what;
        showing_["event"] = event;
    }
    events_.publish(event, jsonText(what));
    return what;
}

void WebUser::runDialog(win16::DialogSession& dialog) {
    std::unique_lock lock(mutex_);
    // Dialogs and boxes draw from one counter, so an id never stands for both.
    const uint64_t id = ++nextId_;
    const uint64_t outer = dialogId_;  // a dialog that this one opened from its procedure
    dialogId_ = id;
    show("dialog", describe(dialog, id));
    while (!dialog.ended()) {
        changed_.wait(lock, [&] { return leaving_ || !actions_.empty(); });
        if (leaving_) break;
        // Points into the stack frame of act(), which stays there until `done` is set.
        Pending* pending = actions_.front();
        actions_.pop_front();
        const nlohmann::json action = pending->action;
        // The dialog procedure may open a box or another dialog, which waits here too.
        lock.unlock();
        const std::string what = action.value("action", "");
        const INT16 control = INT16(action.value("id", 0));
        bool done = false;
        if (what == "click") done = dialog.click(control);
        else if (what == "type") done = dialog.type(control, action.value("text", ""));
        else if (what == "enter") done = dialog.pressEnter();
        else if (what == "escape") done = dialog.pressEscape();
        nlohmann::json state = describe(dialog, id);
        lock.lock();
        if (dialog.ended() && (dialog.result() == IDCANCEL || what == "escape")) cancelled_ = true;
        state["refused"] = !done;
        // The reply is stored before `done`, which lets act() return and its Pending vanish.
        pending->reply = show("dialog", state);
        pending->done = true;
        // All are woken, because waiters with different conditions share this variable.
        changed_.notify_all();
    }
    if (!dialog.ended()) {
        // Reached when the person leaves. Escape lets the procedure cancel in its own way, and
        // close() follows if it did not end. A box opened meanwhile returns at once, since
        // leaving_ stays set.
        lock.unlock();
        dialog.pressEscape();
        if (!dialog.ended()) dialog.close();
        lock.lock();
        cancelled_ = true;
    }
    // The outer dialog takes actions again; while the inner one was open, act() refused its id.
    dialogId_ = outer;
    // Actions that came after the end find no dialog.
    for (Pending* pending : actions_) pending->done = true;
    actions_.clear();
    show("dialog", {{"dialog", id}, {"ended", true}});
    changed_.notify_all();
}

std::optional<nlohmann::json> WebUser::act(uint64_t dialog, const nlohmann::json& action) {
    std::unique_lock lock(mutex_);
    if (dialog == 0 || dialog != dialogId_ || leaving_) return std::nullopt;
    Pending pending;
    pending.action = action;
    actions_.push_back(&pending);
    changed_.notify_all();
    // Does not watch leaving_: returning early would leave a dangling pointer in actions_.
    // runDialog() marks the leftovers done.
    changed_.wait(lock, [&] { return pending.done; });
    return pending.reply;
}

INT16 WebUser::messageBox(const win16::MessageBoxRequest& request) {
    std::unique_lock lock(mutex_);
    const uint64_t id = ++nextId_;
    boxId_ = id;
    boxStyle_ = request.style;
    boxAnswer_.reset();
    show("box", {{"box", id},
                 {"caption", shownText(request.caption)},
                 {"text", request.text},
                 {"buttons", boxButtons(request.style)}});
    changed_.wait(lock, [&] { return leaving_ || boxAnswer_.has_value(); });
    // Without an answer, because the person left, the box gets the answer its style has for
    // cancelling.
    const INT16 answer = boxAnswer_.value_or(win16::cancelAnswer(request.style));
    if (!boxAnswer_ || answer == win16::cancelAnswer(request.style)) cancelled_ = true;
    // From here on answer() refuses this box.
    boxId_ = 0;
    show("box", {{"box", id}, {"ended", true}});
    return answer;
}

bool WebUser::answer(uint64_t box, INT16 answer) {
    std::lock_guard lock(mutex_);
    // The first answer wins, even before the waiting thread has woken to take it.
    if (box == 0 || box != boxId_ || boxAnswer_ || !win16::answerFits(boxStyle_, answer)) return false;
    boxAnswer_ = answer;
    changed_.notify_all();
    return true;
}

nlohmann::json WebUser::showing() {
    std::lock_guard lock(mutex_);
    return showing_;
}

void WebUser::leave() {
    std::lock_guard lock(mutex_);
    leaving_ = true;
    changed_.notify_all();
}

}  // namespace view
