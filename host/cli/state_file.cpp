/*
 * Keeps one line of text per instrument, keyed by the board and address given, and moves its
 * values into and out of an instrument record. recallInstrument copies the first matching entry
 * into the record. rememberInstrument reads the record, merges it into the entries and rewrites
 * the whole file. Both go through readEntries, so a line it drops is gone for good after the next
 * write.
 */
#include "host/cli/state_file.h"

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "records/records.h"
#include "win16/memory.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
    int board = 0;
    int address = 0;
    int found = 0;
    std::string settings;  // hex of the settings block, "" for none
};

fs::path stateFile(const std::string& folder) { return fs::path(folder) / "instruments.txt"; }

// Two digits per byte and nothing else. recallInstrument relies on this: its std::stoi would throw
// on a pair that does not start with a hex digit.
bool isHexBlock(const std::string& text) {
    if (text.size() != 2 * settingsBlock::size) return false;
    // The cast matters because isxdigit is undefined for a negative char other than EOF.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Lines that do not read as an entry are dropped: the file is only a memory.
std::vector<Entry> readEntries(const std::string& folder) {
    std::vector<Entry> entries;
    std::ifstream in(stateFile(folder));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string bus, foundWord, settingsWord;
        Entry entry;
        if (!(fields >> bus >> entry.address >> foundWord >> entry.found) || foundWord != "found") continue;
        // Exactly five characters, "GPIB0" to "GPIB3"; "GPIB10" is dropped for its length.
        if (bus.size() != 5 || bus.compare(0, 4, "GPIB") != 0 || bus[4] < '0' || bus[4] > '3') continue;
        entry.board = bus[4] - '0';
        if (entry.address < 0 || entry.address > 30 || entry.found < 0 || entry.found > 30) continue;
        // The settings are optional: "GPIB0 4 found 7" is a full entry. Once a further word is
        // there, though, it must be "settings" with a valid block after it, or the whole line is
        // dropped.
        if (fields >> settingsWord) {
            if (settingsWord != "settings" || !(fields >> entry.settings) || !isHexBlock(entry.settings)) continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

std::string hexOf(const BYTE* bytes, DWORD count) {
    std::string text;
    // Two digits and the terminating zero. The padding keeps each byte at two digits, 10 as "0a",
    // which the fixed offsets in recallInstrument need.
    char pair[3];
    for (DWORD i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace

std::string stateFolder(const std::string& given) {
    if (!given.empty()) return given;
    // A variable set to nothing counts as unset; with neither variable usable the result is "",
    // which turns the memory off.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state) return (fs::path(state) / "kvx").string();
    const char* home = std::getenv("HOME");
    return home && *home ? (fs::path(home) / ".local" / "state" / "kvx").string() : "";
}

void recallInstrument(const std::string& folder, int board, int address, HGLOBAL instrument) {
    if (folder.empty()) return;
    for (const Entry& entry : readEntries(folder)) {
        if (entry.board != board || entry.address != address) continue;
        void* record = GlobalLock(instrument);
        instrumentRecord::primaryAddress.set(record, INT16(entry.found));
        // A settings block that the record already has is left alone; only the found address is
        // replaced then.
        if (!entry.settings.empty() && !instrumentRecord::settingsHandle.get(record)) {
            HGLOBAL settings = GlobalAlloc(GHND, settingsBlock::size);
            if (settings) {
                BYTE* bytes = static_cast<BYTE*>(GlobalLock(settings));
                // Byte i comes from characters 2i and 2i+1: for i = 3 these are 6 and 7, and "1f"
                // there gives 31.
                for (DWORD i = 0; i < settingsBlock::size; ++i)
                    bytes[i] = BYTE(std::stoi(entry.settings.substr(2 * i, 2), nullptr, 16));
                GlobalUnlock(settings);
                instrumentRecord::settingsHandle.set(record, settings);
            }
        }
        GlobalUnlock(instrument);
        return;
    }
}

std::string rememberInstrument(const std::string& folder, int board, int address, HGLOBAL instrument) {
    if (folder.empty()) return "";
    Entry mine{board, address, address, ""};
    const void* record = GlobalLock(instrument);
    // Differs from the address given when the scope was found elsewhere; that alone makes the
    // entry worth writing.
    mine.found = instrumentRecord::primaryAddress.get(record);
    HGLOBAL settings = instrumentRecord::settingsHandle.get(record);
    GlobalUnlock(instrument);
    if (settings) {
        mine.settings = hexOf(static_cast<const BYTE*>(GlobalLock(settings)), settingsBlock::size);
        GlobalUnlock(settings);
    }
    std::vector<Entry> entries = readEntries(folder);
    bool known = false;
    // No break: if the file holds the same board and address twice, both entries become the new
    // one, and recallInstrument's first match is up to date.
    for (Entry& entry : entries)
        if (entry.board == board && entry.address == address) {
            known = true;
            entry = mine;
        }
    // Nothing learnt about an instrument not remembered yet: no file to write.
    if (!known && mine.found == address && mine.settings.empty()) return "";
    if (!known) entries.push_back(mine);

    std::error_code error;
    // The error is not looked at here: if the folder is missing, the open below fails and the
    // flush test reports it.
    fs::create_directories(folder, error);
    // Written aside and renamed over, so that a failed write keeps the old memory.
    fs::path file = stateFile(folder);
    // In the same folder, so that the rename stays within one file system.
    fs::path aside = file;
    aside += ".new";
    {
        // The block closes the stream before the rename.
        std::ofstream out(aside);
        for (const Entry& entry : entries) {
            out << "GPIB" << entry.board << ' ' << entry.address << " found " << entry.found;
            if (!entry.settings.empty()) out << " settings " << entry.settings;
            out << '\n';
        }
        // Pushes the buffered bytes out, so that a full disk shows here, before the old file is
        // replaced. It also catches a failed open or an earlier failed write.
        if (!out.flush()) return "cannot write the state file " + aside.string();
    }
    fs::rename(aside, file, error);
    if (error) return "cannot write the state file " + file.string() + ": " + error.message();
    return "";
}
