// The remembered instruments' file (instruments.txt) holding any bytes, as another
// program or a damaged disk may leave it. Besides the sanitizers' own reports: a
// recall either fails with a printable message or leaves a record the driver can
// take, a remember merges into whatever is there and its instrument then recalls as
// it was remembered, and no global block stays behind.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/flows/state_file.h"
#include "host/instrument.h"
#include "records/records.h"
#include "win16/memory.h"

namespace {

void check(bool holds, const char* what, const std::string& detail = "") {
    if (holds) return;
    std::fprintf(stderr, "instruments fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

bool printable(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

const std::string& folder() {
    static const std::string made = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/instruments-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return made;
}

void writeInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen((folder() + "/instruments.txt").c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
}

HGLOBAL settingsOf(HGLOBAL instrument) {
    HGLOBAL settings = instrumentRecord::settingsHandle.get(GlobalLock(instrument));
    GlobalUnlock(instrument);
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(data, size);
    const std::size_t liveBefore = win16::memoryReport().live.size();
    // The keys of the seeds, and one no file names.
    const InstrumentKey keys[] = {{0, 1, -1, "kvx910"}, {1, 4, 3, "kvx950"}, {3, 30, 0, "kvx230"}};
    for (const InstrumentKey& key : keys) {
        HGLOBAL instrument = createInstrumentRecord(key.board, INT16(key.address), INT16(key.secondary));
        Recalled recalled = recallInstrument(folder(), key, instrument, true, true);
        check(printable(recalled.error), "a raw control byte in the error", recalled.error);
        check(recalled.found >= -1 && recalled.found <= 30, "a found address beyond the bus");
        freeInstrumentRecord(instrument);
    }

    // Remembered into what is there, it comes back as it went in.
    const InstrumentKey mine{2, 9, 4, "kvx270"};
    HGLOBAL instrument = createInstrumentRecord(mine.board, INT16(mine.address), INT16(mine.secondary));
    instrumentRecord::primaryAddress.set(GlobalLock(instrument), 17);
    GlobalUnlock(instrument);
    HGLOBAL settings = GlobalAlloc(GHND, settingsBlock::size);
    std::memset(GlobalLock(settings), 0x5A, settingsBlock::size);
    GlobalUnlock(settings);
    instrumentRecord::settingsHandle.set(GlobalLock(instrument), settings);
    GlobalUnlock(instrument);
    std::string error = rememberInstrument(folder(), mine, instrument, 0);
    freeInstrumentRecord(instrument);
    check(printable(error), "a raw control byte in the error", error);
    if (error.empty()) {
        HGLOBAL again = createInstrumentRecord(mine.board, INT16(mine.address), INT16(mine.secondary));
        Recalled recalled = recallInstrument(folder(), mine, again, true, true);
        check(recalled.error.empty() && recalled.found == 17 && recalled.settings, "the remembered one is lost",
              recalled.error);
        const auto* bytes = static_cast<const BYTE*>(GlobalLock(settingsOf(again)));
        for (DWORD i = 0; i < settingsBlock::size; ++i) check(bytes[i] == 0x5A, "its settings changed");
        GlobalUnlock(settingsOf(again));
        freeInstrumentRecord(again);
    }
    check(win16::memoryReport().live.size() == liveBefore, "blocks were left behind");
    check(win16::memoryReport().lockedCount() == 0, "a block was left locked");
    return 0;
}
