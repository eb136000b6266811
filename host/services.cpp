/*
 * Builds the table of functions that the driver calls back through, and keeps a record of some of
 * those calls. createServicesTable wraps each function with MakeProcInstance and stores it in
 * global memory; freeServicesTable undoes both. The help keys, created waveforms and entry 3 count
 * are file-wide: they are shared by all tables and outlast them, until a clear function empties
 * the two lists. The entry 3 count is not reset here.
 */
#include "host/services.h"

#include <cstring>

#include "host/numbers.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "records/services.h"
#include "win16/memory.h"
#include "win16/misuse.h"
#include "win16/modules.h"

namespace {

std::vector<std::string> helpKeys;
std::vector<HGLOBAL> created;
int entry3Calls = 0;

WORD helpService(HWND, WORD, LPCSTR key, WORD) {
    // A null key is kept as an empty string, so the call still shows in the list.
    helpKeys.push_back(key ? key : "");
    return 1;
}

void formatNumberService(double* value, double format, LPSTR text) {
    std::string formatted = formatNumber(*value, format);
    // The + 1 copies the ending zero as well. No length is passed, so the driver's buffer must
    // have room for both.
    std::memcpy(text, formatted.c_str(), formatted.size() + 1);
}

// Turns the result round for the driver: 0 when parseNumber succeeds, 1 when it does not.
WORD parseNumberService(LPCSTR text, double* value) { return parseNumber(text, *value) ? 0 : 1; }

// A waveform read from a file is named by the driver with the file's path; the host
// lists it under the file's own name, as an editor does, not under its folders.
HGLOBAL createWaveformService(LPCSTR name, OFSTRUCT fileStruct, DWORD, WORD, WORD, WORD) {
    const std::string given = name ? name : "";
    // "/data/a.isf" becomes "a.isf". Without a slash rfind gives npos, and npos + 1 is 0, so the
    // whole name is kept.
    HGLOBAL waveform = newWaveform(given.substr(given.rfind('/') + 1));
    if (!waveform) return 0;
    void* record = GlobalLock(waveform);
    std::memcpy(waveformRecord::fileStruct.at(record), &fileStruct, sizeof fileStruct);
    GlobalUnlock(waveform);
    // Only waveforms that were really made are listed, as bare handles.
    created.push_back(waveform);
    return waveform;
}

// Entry 3 is copied by the send path and never called; a call is a fault.
void forbiddenEntry() {
    ++entry3Calls;
    win16::recordMisuse("host services entry 3 was called");
}

}  // namespace

HGLOBAL createServicesTable() {
    // GHND zeroes the memory, so a table field that is not set below reads as 0.
    HGLOBAL table = GlobalAlloc(GHND, servicesTable::size);
    if (!table) return 0;
    void* entries = GlobalLock(table);
    servicesTable::helpService.set(entries, MakeProcInstance<services::HelpService>(helpService, 0));
    servicesTable::formatNumberService.set(entries,
                                           MakeProcInstance<services::FormatNumberService>(formatNumberService, 0));
    servicesTable::parseNumberService.set(entries,
                                          MakeProcInstance<services::ParseNumberService>(parseNumberService, 0));
    servicesTable::entry3.set(entries, MakeProcInstance(forbiddenEntry, 0));
    servicesTable::createWaveformService.set(
        entries, MakeProcInstance<services::CreateWaveformService>(createWaveformService, 0));
    GlobalUnlock(table);
    return table;
}

void freeServicesTable(HGLOBAL table) {
    if (!table) return;
    void* entries = GlobalLock(table);
    // The table holds the instances made for it, so they are read and freed before the table's own
    // memory goes.
    for (FARPROC proc : {servicesTable::helpService.get(entries), servicesTable::formatNumberService.get(entries),
                         servicesTable::parseNumberService.get(entries), servicesTable::entry3.get(entries),
                         servicesTable::createWaveformService.get(entries)})
        FreeProcInstance(proc);
    GlobalUnlock(table);
    GlobalFree(table);
}

const std::vector<std::string>& helpRequests() { return helpKeys; }
void clearHelpRequests() { helpKeys.clear(); }
int forbiddenEntryCalls() { return entry3Calls; }
const std::vector<HGLOBAL>& createdWaveforms() { return created; }
void clearCreatedWaveforms() { created.clear(); }
