#include "host/isf_save.h"

#include <cstring>

#include "host/driver.h"
#include "host/safe_file.h"
#include "host/waveforms.h"
#include "win16/memory.h"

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
        error = "out of memory for the name of " + safe_file::shown(file);
        return false;
    }
    INT16 saved = save(window, driver, 0, infoRecordOf(waveform), waveform, path, 0);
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
