/*
 * Remembers instruments between runs in a text file, one line each: the key, the address the
 * instrument was found at and, if there are any, its settings in hex. recallInstrument copies a
 * matching line into the instrument record, and rememberInstrument later reads the record back and
 * updates the file. The functions that change the file lock the folder before they read it; those
 * that only look take no lock. An empty folder name means nothing is kept, and each public
 * function then returns early without an error.
 */
#include "host/flows/state_file.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "host/flows/messages.h"
#include "safefile/safe_file.h"
#include "text/safe_text.h"
#include "records/records.h"
#include "win16/memory.h"

namespace {

namespace fs = std::filesystem;

// Far above any real file: a line per instrument of a few dozen bytes.
constexpr std::size_t largestFile = 1 << 20;
// A line carries two hex digits for each byte of the settings block, so this must leave room for
// them beside the key if the block grows.
constexpr std::size_t longestLine = 1024;

struct Entry {
    InstrumentKey key;
    int found = 0;
    std::string settings;  // hex of the settings block, "" for none
};

// The model counts too, so two models asked for at one address have separate entries.
bool sameKey(const InstrumentKey& a, const InstrumentKey& b) {
    return a.board == b.board && a.address == b.address && a.secondary == b.secondary && a.model == b.model;
}

std::string stateFile(const std::string& folder) { return (fs::path(folder) / "instruments.txt").string(); }

// The exact length and digits matter to recallInstrument, which cuts the text into pairs and
// converts them without checking again.
bool isHexBlock(const std::string& text) {
    if (text.size() != 2 * settingsBlock::size) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Fields are split at white space, so a space in a name would shift the fields after it.
bool isModelName(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

// A whole number from 0 to 30, all of the text.
bool readAddress(const std::string& text, int& address) {
    // Two digits at most keep stoi from overflowing. "07" reads as 7; "31" is refused, though the
    // address has been overwritten by then.
    if (text.empty() || text.size() > 2) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    address = std::stoi(text);
    return address <= 30;
}

// Reads what writeEntries writes. "GPIB0 1,2 NAME found 5" gives board 0, address 1, secondary 2
// and found 5, with no settings. On false the entry may be partly filled.
bool readEntry(const std::string& line, Entry& entry) {
    std::istringstream fields(line);
    std::string bus, addresses, foundWord, found, settingsWord, rest;
    if (!(fields >> bus >> addresses >> entry.key.model >> foundWord >> found) || foundWord != "found") return false;
    if (bus.size() != 5 || bus.compare(0, 4, "GPIB") != 0 || bus[4] < '0' || bus[4] > '3') return false;
    entry.key.board = bus[4] - '0';
    std::size_t comma = addresses.find(',');
    // Without a comma the whole field is the address and the secondary stays -1. "5," is refused,
    // as the text after the comma is empty.
    if (!readAddress(addresses.substr(0, comma), entry.key.address)) return false;
    entry.key.secondary = -1;
    if (comma != std::string::npos && !readAddress(addresses.substr(comma + 1), entry.key.secondary)) return false;
    if (!isModelName(entry.key.model) || !readAddress(found, entry.found)) return false;
    if (fields >> settingsWord) {
        if (settingsWord != "settings" || !(fields >> entry.settings) || !isHexBlock(entry.settings)) return false;
    }
    // A further word refuses the whole line.
    return !(fields >> rest);
}

// The entries of the file; lines that do not read are left out.
std::string readEntries(const std::string& folder, std::vector<Entry>& entries) {
    entries.clear();
    safe_file::ReadResult read = safe_file::readFile(stateFile(folder), largestFile);
    if (!read.error.empty()) return read.error;
    std::vector<std::string> lines;
    if (std::string error = safe_file::splitLines(stateFile(folder), read.text, longestLine, lines); !error.empty())
        return error;
    // Each line gets a fresh Entry, so a refused line leaves nothing behind for the next. Refused
    // lines are also lost from the file when it is next rewritten from these entries.
    for (const std::string& line : lines) {
        Entry entry;
        if (readEntry(line, entry)) entries.push_back(entry);
    }
    return "";
}

// Replaces the whole file, so the entries must include other instruments' lines. The format has to
// stay in step with readEntry.
std::string writeEntries(const std::string& folder, const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& entry : entries) {
        text += "GPIB" + std::to_string(entry.key.board) + ' ' + std::to_string(entry.key.address);
        if (entry.key.secondary >= 0) text += ',' + std::to_string(entry.key.secondary);
        text += ' ' + entry.key.model + " found " + std::to_string(entry.found);
        if (!entry.settings.empty()) text += " settings " + entry.settings;
        text += '\n';
    }
    return safe_file::writeFile(stateFile(folder), text);
}

std::string hexOf(const BYTE* bytes, DWORD count) {
    std::string text;
    char pair[3];
    for (DWORD i = 0; i < count; ++i) {
        // The zero padding keeps each byte at two digits (10 becomes "0a"), the length isHexBlock
        // counts on.
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

void sayWaiting(const std::string& folder) {
    sayNote("waiting for another kvx that is writing " + text::shown(folder));
}

// The folder made (private) and locked for a read-modify-write of its file.
std::string lockFolder(const std::string& folder, double lockWait, safe_file::FolderLock& lock) {
    // The folder comes first, since a missing one cannot be locked. The caller owns the lock and
    // so decides how long it covers the work.
    if (std::string error = safe_file::makePrivateFolder(folder); !error.empty()) return error;
    return lock.lock(folder, lockWait, sayWaiting);
}

}  // namespace

// A variable that is set but empty counts as unset. With only HOME=/home/me the result is
// /home/me/.local/state/kvx; with neither variable it is "", so nothing is kept.
std::string stateFolder(const std::string& given) {
    if (!given.empty()) return given;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state) return (fs::path(state) / "kvx").string();
    const char* home = std::getenv("HOME");
    return home && *home ? (fs::path(home) / ".local" / "state" / "kvx").string() : "";
}

// Uses the first entry with the same key. A read error is returned before the record is touched.
Recalled recallInstrument(const std::string& folder, const InstrumentKey& key, HGLOBAL instrument, bool takeFound,
                          bool takeSettings) {
    Recalled recalled;
    if (folder.empty()) return recalled;
    std::vector<Entry> entries;
    if (recalled.error = readEntries(folder, entries); !recalled.error.empty()) return recalled;
    for (const Entry& entry : entries) {
        if (!sameKey(entry.key, key)) continue;
        void* record = GlobalLock(instrument);
        if (takeFound) {
            instrumentRecord::primaryAddress.set(record, INT16(entry.found));
            recalled.found = entry.found;
        }
        // Settings the record already has are left alone, as replacing the handle would lose the
        // block it refers to. A failed allocation just leaves the settings unrecalled.
        if (takeSettings && !entry.settings.empty() && !instrumentRecord::settingsHandle.get(record)) {
            HGLOBAL settings = GlobalAlloc(GHND, settingsBlock::size);
            if (settings) {
                BYTE* bytes = static_cast<BYTE*>(GlobalLock(settings));
                for (DWORD i = 0; i < settingsBlock::size; ++i)
                    bytes[i] = BYTE(std::stoi(entry.settings.substr(2 * i, 2), nullptr, 16));
                GlobalUnlock(settings);
                // The new block now belongs to the record and is not freed here.
                instrumentRecord::settingsHandle.set(record, settings);
                recalled.settings = true;
            }
        }
        GlobalUnlock(instrument);
        break;
    }
    return recalled;
}

// The model is not compared, so several addresses can come back, in file order. A file that cannot
// be read gives an empty list and no message.
std::vector<int> rememberedAddresses(const std::string& folder, int board, int address, int secondary) {
    std::vector<int> found;
    std::vector<Entry> entries;
    if (folder.empty() || !readEntries(folder, entries).empty()) return found;
    for (const Entry& entry : entries)
        if (entry.key.board == board && entry.key.address == address && entry.key.secondary == secondary)
            found.push_back(entry.found);
    return found;
}

std::string rememberInstrument(const std::string& folder, const InstrumentKey& key, HGLOBAL instrument,
                               double lockWait, bool foundLearnt) {
    if (folder.empty()) return "";
    Entry mine{key, key.address, ""};
    const void* record = GlobalLock(instrument);
    mine.found = instrumentRecord::primaryAddress.get(record);
    HGLOBAL settings = instrumentRecord::settingsHandle.get(record);
    GlobalUnlock(instrument);
    if (settings) {
        mine.settings = hexOf(static_cast<const BYTE*>(GlobalLock(settings)), settingsBlock::size);
        GlobalUnlock(settings);
    }
    // Nothing learnt about an instrument: no file to make. Otherwise the file as it
    // is now, other runs' instruments and all, with this one's line changed.
    std::error_code ignored;
    // Checked before locking, because lockFolder would create the folder for a run that has
    // nothing to keep.
    if (mine.found == key.address && mine.settings.empty() && !fs::exists(stateFile(folder), ignored)) return "";
    safe_file::FolderLock lock;
    // Locked before reading: otherwise two runs could start from the same old file and the later
    // write would drop the earlier one's line.
    if (std::string error = lockFolder(folder, lockWait, lock); !error.empty()) return error;
    std::vector<Entry> entries;
    if (std::string error = readEntries(folder, entries); !error.empty()) return error;
    bool known = false, changed = false;
    for (Entry& entry : entries)
        if (sameKey(entry.key, key)) {
            // A run without settings does not erase remembered ones. Likewise, if the file says
            // found 5 and the record still says 1 with nothing learnt, 5 stays.
            if (mine.settings.empty()) mine.settings = entry.settings;
            if (!foundLearnt) mine.found = entry.found;
            known = true;
            // Must be compared before the entry is overwritten below.
            changed = entry.found != mine.found || entry.settings != mine.settings;
            entry = mine;
        }
    if (known && !changed) return "";  // the file says it already
    // The file exists for other instruments, but this one still has nothing worth a line.
    if (!known && mine.found == key.address && mine.settings.empty()) return "";
    if (!known) entries.push_back(mine);
    return writeEntries(folder, entries);
}

std::string forgetInstruments(const std::string& folder, double lockWait, int& forgotten) {
    forgotten = 0;
    std::error_code ignored;
    if (folder.empty() || !fs::exists(stateFile(folder), ignored)) return "";
    safe_file::FolderLock lock;
    if (std::string error = lockFolder(folder, lockWait, lock); !error.empty()) return error;
    std::vector<Entry> entries;
    if (std::string error = readEntries(folder, entries); !error.empty()) return error;
    // Counts the lines that could be read; the others go with the file uncounted.
    forgotten = int(entries.size());
    // A file that is already gone is the result wanted, so ENOENT is no error.
    if (unlink(stateFile(folder).c_str()) != 0 && errno != ENOENT)
        return "cannot remove " + text::shown(stateFile(folder)) + ": " + std::strerror(errno);
    return "";
}
