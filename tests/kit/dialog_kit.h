// Test helpers for the dialog manager: template items, a module of the test program
// that carries test templates, a dialog procedure written in the test that logs what
// it receives, and a scope that puts any user in charge.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "kit.h"

namespace kit {

// Template items: visible children; hidden() and disabled() change that.
inline DialogItemTemplate button(WORD id, const char* text, DWORD type, DWORD extra = WS_TABSTOP) {
    return {id, "BUTTON", text, WS_CHILD | WS_VISIBLE | type | extra, 0, 0, 50, 14};
}
inline DialogItemTemplate edit(WORD id, const char* text = "", DWORD extra = WS_TABSTOP) {
    return {id, "EDIT", text, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | extra, 0, 0, 60, 12};
}
inline DialogItemTemplate label(WORD id, const char* text, DWORD extra = SS_LEFT) {
    return {id, "STATIC", text, WS_CHILD | WS_VISIBLE | extra, 0, 0, 40, 8};
}
inline DialogItemTemplate hidden(DialogItemTemplate item) {
    item.style &= ~WS_VISIBLE;
    return item;
}
inline DialogItemTemplate disabled(DialogItemTemplate item) {
    item.style |= WS_DISABLED;
    return item;
}
inline DialogTemplate dialogTemplate(WORD id, const char* caption, std::vector<DialogItemTemplate> items) {
    return {id, caption, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 10, 10, 200, 120, "Helv", 8,
            std::move(items)};
}

namespace detail {
inline ModuleResources& testResources() {
    static ModuleResources resources;
    return resources;
}
inline const ModuleResources* testResourcesOfModule() { return &testResources(); }
}  // namespace detail

// A module of the test program that carries `dialogs`; freed at the end of the scope.
// One at a time.
class DialogModule {
public:
    explicit DialogModule(std::vector<DialogTemplate> dialogs) : instance(registerWith(std::move(dialogs))) {}
    ~DialogModule() {
        if (instance >= 32) FreeLibrary(instance);
    }
    DialogModule(const DialogModule&) = delete;
    DialogModule& operator=(const DialogModule&) = delete;

    const HINSTANCE instance;

private:
    static HINSTANCE registerWith(std::vector<DialogTemplate> dialogs) {
        detail::testResources().dialogs = std::move(dialogs);
        static const ModuleDefinition definition{"TESTDLGS", "dialogs of the test program", 0,
                                                 nullptr,    nullptr,                       nullptr,
                                                 0,          nullptr,                       0,
                                                 &detail::testResourcesOfModule};
        return win16::registerModule(definition, "test-dialogs");
    }
};

// A message as the log shows it: "init focus=202", "202 setfocus", "1 clicked". A
// WM_COMMAND whose lParam does not carry the control's window is marked.
inline std::string describeMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        std::string text = "init focus=" + std::to_string(wParam ? GetDlgCtrlID(wParam) : 0);
        if (lParam != 0) text += " lParam=" + std::to_string(lParam);
        return text;
    }
    if (message == WM_COMMAND) {
        std::string text = std::to_string(INT16(wParam)) + " ";
        switch (HIWORD(DWORD(lParam))) {
            case BN_CLICKED: text += "clicked"; break;
            case EN_SETFOCUS: text += "setfocus"; break;
            case EN_KILLFOCUS: text += "killfocus"; break;
            case EN_CHANGE: text += "change"; break;
            default: text += "code " + std::to_string(HIWORD(DWORD(lParam))); break;
        }
        if (LOWORD(DWORD(lParam)) != GetDlgItem(dialog, INT16(wParam))) text += " (lParam window mismatch)";
        return text;
    }
    return "message " + std::to_string(message);
}

// A dialog procedure written in the test. It logs every message, then hands it on:
// WM_INITDIALOG to onInit (default: return TRUE), WM_COMMAND to onCommand (default:
// IDOK and IDCANCEL end the dialog with their id). Up to four live at once.
class TestProcedure {
public:
    std::vector<std::string> log;
    std::function<BOOL(HWND dialog)> onInit;
    std::function<BOOL(HWND dialog, WORD id, WORD code)> onCommand;

    TestProcedure() {
        for (slot_ = 0; slot_ < slots().size(); ++slot_) {
            if (!slots()[slot_]) {
                slots()[slot_] = this;
                return;
            }
        }
        ADD_FAILURE() << "more than four test procedures at once";
        slot_ = 0;
    }
    ~TestProcedure() {
        if (slots()[slot_] == this) slots()[slot_] = nullptr;
    }
    TestProcedure(const TestProcedure&) = delete;
    TestProcedure& operator=(const TestProcedure&) = delete;

    DLGPROC proc() const { return trampolines()[slot_]; }
    void note(const std::string& entry) { log.push_back(entry); }

    static BOOL defaultCommand(HWND dialog, WORD id, WORD code) {
        if (code == BN_CLICKED && (id == WORD(IDOK) || id == WORD(IDCANCEL))) {
            EndDialog(dialog, INT16(id));
            return TRUE;
        }
        return FALSE;
    }

private:
    BOOL receive(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        log.push_back(describeMessage(dialog, message, wParam, lParam));
        if (message == WM_INITDIALOG) return onInit ? onInit(dialog) : TRUE;
        if (message == WM_COMMAND) {
            WORD code = HIWORD(DWORD(lParam));
            return onCommand ? onCommand(dialog, wParam, code) : defaultCommand(dialog, wParam, code);
        }
        return FALSE;
    }

    static std::array<TestProcedure*, 4>& slots() {
        static std::array<TestProcedure*, 4> all{};
        return all;
    }
    template <std::size_t N>
    static BOOL trampoline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        TestProcedure* procedure = slots()[N];
        return procedure ? procedure->receive(dialog, message, wParam, lParam) : FALSE;
    }
    static const std::array<DLGPROC, 4>& trampolines() {
        static const std::array<DLGPROC, 4> all{&trampoline<0>, &trampoline<1>, &trampoline<2>, &trampoline<3>};
        return all;
    }

    std::size_t slot_ = 0;
};

// Puts `ui` in charge for the scope without judging it (tests that expect failures
// read them from the user themselves).
class UiScope {
public:
    explicit UiScope(win16::Ui* ui) : previous_(win16::currentUi()) { win16::setUi(ui); }
    ~UiScope() { win16::setUi(previous_); }
    UiScope(const UiScope&) = delete;
    UiScope& operator=(const UiScope&) = delete;

private:
    win16::Ui* previous_;
};

// The misuse record holds one entry per fragment, each naming its fragment, in order;
// the record is cleared.
inline void expectMisuse(const std::vector<std::string>& fragments) {
    auto record = win16::misuseRecord();
    EXPECT_EQ(record.size(), fragments.size());
    for (std::size_t i = 0; i < record.size() && i < fragments.size(); ++i)
        EXPECT_NE(record[i].find(fragments[i]), std::string::npos) << record[i] << " lacks " << fragments[i];
    win16::clearMisuseRecord();
}

}  // namespace kit
