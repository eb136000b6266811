#include "host/isf_save.h"

#include <algorithm>
#include <cstring>

#include "host/driver.h"
#include "safefile/safe_file.h"
#include "text/safe_text.h"
#include "host/waveforms.h"
#include "win16/memory.h"
#include "win16/ui.h"

namespace {

// The driver's boxes during the save name the file it was given, the hidden
// temporary one; the person is told of the file they named instead. A path too long
// for the driver's copy comes cut (to 159 bytes): a leading part of the temporary's
// path of 100 bytes or more stands for the whole.
class NamingTheTarget : public win16::Ui {
public:
    NamingTheTarget(const std::string& temporary, const std::string& target)
        : shown_(win16::currentUi()), temporary_(temporary), target_(target) {
        win16::setUi(this);
    }
    ~NamingTheTarget() override { win16::setUi(shown_); }
    NamingTheTarget(const NamingTheTarget&) = delete;
    NamingTheTarget& operator=(const NamingTheTarget&) = delete;

    void runDialog(win16::DialogSession& dialog) override { shown_->runDialog(dialog); }
    INT16 messageBox(const win16::MessageBoxRequest& request) override {
        win16::MessageBoxRequest named = request;
        const std::size_t shortestCut = std::min<std::size_t>(temporary_.size(), 100);
        for (std::size_t length = temporary_.size(); length >= shortestCut && length > 0; --length) {
            std::size_t at = named.text.find(temporary_.c_str(), 0, length);
            if (at == std::string::npos) continue;
            named.text.replace(at, length, target_);
            break;
        }
        return shown_->messageBox(named);
    }

private:
    win16::Ui* shown_;
    std::string temporary_;
    std::string target_;
};

}  // namespace

bool saveIsfAside(HINSTANCE driver, HWND window, HGLOBAL waveform, const std::string& file, std::string& error) {
    error.clear();
    auto* save = driverExport(driver, exports::doTheSaveAsIsf);
    if (!save) {
        error = "this driver cannot save ISF files";
        return false;
    }
    safe_file::FileAside aside;
    if (error = aside.open(file); !error.empty()) return false;
    HGLOBAL path = textBlock(aside.temporaryName());
    if (!path) {
        error = "out of memory for the name of " + text::shown(file);
        return false;
    }
    INT16 saved;
    {
        NamingTheTarget naming(aside.temporaryName(), file);
        saved = save(window, driver, 0, infoRecordOf(waveform), waveform, path, 0);
    }
    GlobalFree(path);
    if (saved != 1) return false;
    error = aside.commit();
    return error.empty();
}

HGLOBAL textBlock(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GHND, DWORD(text.size() + 1));
    if (!block) return 0;
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    return block;
}
