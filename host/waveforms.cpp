/*
 * Keeps waveform records in a singly linked list in global memory, the head in listHead and each
 * link inside the record before. Appending and removing both start from waveformList, a snapshot
 * of the handles that gives the last record or the predecessor. A record owns its info record and
 * sample block, and all three are freed together once it is unlinked.
 */
#include "host/waveforms.h"

#include <algorithm>
#include <cstring>

#include "records/records.h"
#include "win16/memory.h"

namespace {

HGLOBAL listHead = 0;

HGLOBAL nextOf(HGLOBAL waveform) {
    void* record = GlobalLock(waveform);
    HGLOBAL next = waveformRecord::nextWaveform.get(record);
    GlobalUnlock(waveform);
    return next;
}

void setNext(HGLOBAL waveform, HGLOBAL next) {
    void* record = GlobalLock(waveform);
    waveformRecord::nextWaveform.set(record, next);
    GlobalUnlock(waveform);
}

}  // namespace

HGLOBAL newWaveform(const std::string& name) {
    HGLOBAL waveform = GlobalAlloc(GHND, waveformRecord::size);
    HGLOBAL info = GlobalAlloc(GHND, waveformInfo::size);
    // Either allocation can fail alone, so both handles are given back; nothing has been linked
    // yet.
    if (!waveform || !info) {
        GlobalFree(waveform);
        GlobalFree(info);
        return 0;
    }
    void* record = GlobalLock(waveform);
    waveformRecord::infoHandle.set(record, info);
    char* nameField = reinterpret_cast<char*>(waveformRecord::name.at(record));
    // The block is zero-filled and the last byte is never written, so a longer name is cut and
    // still ends in a zero.
    std::strncpy(nameField, name.c_str(), waveformRecord::name.width - 1);
    GlobalUnlock(waveform);

    // Taken before the new record is linked, so back() is the old last one. The new record's
    // zeroed link marks the end.
    std::vector<HGLOBAL> list = waveformList();
    if (list.empty()) listHead = waveform;
    else setNext(list.back(), waveform);
    return waveform;
}

HGLOBAL firstWaveform() { return listHead; }

std::vector<HGLOBAL> waveformList() {
    std::vector<HGLOBAL> list;
    for (HGLOBAL waveform = listHead; waveform; waveform = nextOf(waveform)) list.push_back(waveform);
    return list;
}

std::string waveformName(HGLOBAL waveform) {
    void* record = GlobalLock(waveform);
    const char* nameField = reinterpret_cast<const char*>(waveformRecord::name.at(record));
    // Bounded by the field's width, so a name that fills it without a zero still reads correctly.
    std::string name(nameField, strnlen(nameField, waveformRecord::name.width));
    GlobalUnlock(waveform);
    return name;
}

HGLOBAL infoRecordOf(HGLOBAL waveform) {
    HGLOBAL info = waveformRecord::infoHandle.get(GlobalLock(waveform));
    GlobalUnlock(waveform);
    return info;
}

bool setSamples(HGLOBAL waveform, const std::vector<LONG>& samples, bool envelope) {
    // GHND zeroes the block, so the 5 extra elements need no writing: 3 samples take a block of 8.
    HGLOBAL block = GlobalAlloc(GHND, DWORD((samples.size() + 5) * sizeof(LONG)));
    if (!block) return false;
    void* data = GlobalLock(block);
    if (!samples.empty()) std::memcpy(data, samples.data(), samples.size() * sizeof(LONG));
    GlobalUnlock(block);
    void* record = GlobalLock(waveform);
    // The old block goes only once the new one is filled, so a failed allocation leaves the
    // waveform unchanged.
    GlobalFree(waveformRecord::sampleHandle.get(record));
    waveformRecord::sampleHandle.set(record, block);
    waveformRecord::sampleCount.set(record, LONG(samples.size()));
    waveformRecord::envelope.set(record, envelope ? 1 : 0);
    GlobalUnlock(waveform);
    return true;
}

void freeWaveform(HGLOBAL waveform) {
    std::vector<HGLOBAL> list = waveformList();
    auto at = std::find(list.begin(), list.end(), waveform);
    // A handle that is not in the list is left alone.
    if (at == list.end()) return;
    // The link must be read while the record still exists, and the neighbour joined to it before
    // anything is freed.
    HGLOBAL next = nextOf(waveform);
    if (at == list.begin()) listHead = next;
    else setNext(*(at - 1), next);

    void* record = GlobalLock(waveform);
    HGLOBAL samples = waveformRecord::sampleHandle.get(record);
    HGLOBAL info = waveformRecord::infoHandle.get(record);
    GlobalUnlock(waveform);
    GlobalFree(samples);
    GlobalFree(info);
    GlobalFree(waveform);
}

// Ends because freeing the head moves listHead on to the next record, and to 0 after the last.
void freeAllWaveforms() {
    while (listHead) freeWaveform(listHead);
}
