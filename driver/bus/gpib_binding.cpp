/*
 * Calls the GPIB library's entries by ordinal and collects their results in one shared status
 * block. Most operations pass a code through a callEntry function to call, which gets the
 * procedure from entry; findBoard makes its call itself. In the first generation entry loads the
 * library and fills the slots on demand, while in the second the loader fills them from the import
 * table. Each call overwrites the block, so its fields must be read before the next operation. A
 * call that could not be made leaves an error there too, so callers need only one check.
 */
#include "driver/bus/gpib_binding.h"

#include <cstring>

#include "driver/core/profile.h"
#include "records/records.h"
#include "win16/modules.h"

namespace {

constexpr int slotCount = 100;

BYTE statusBlock[gpibStatus::size];
HINSTANCE libraryModule = 0;
// Indexed by the ordinal itself, so slotCount must stay above every ordinal given to entry.
FARPROC entrySlots[slotCount];

// Only entries 2 to 5 exist; the second generation binds those at load.
const ImportEntry importTable[] = {
    {"GPIB", gpibEntries::ordinal2, &entrySlots[gpibEntries::ordinal2]},
    {"GPIB", gpibEntries::ordinal3, &entrySlots[gpibEntries::ordinal3]},
    {"GPIB", gpibEntries::ordinal4, &entrySlots[gpibEntries::ordinal4]},
    {"GPIB", gpibEntries::ordinal5, &entrySlots[gpibEntries::ordinal5]},
};

// Leaves the block as a failed call would. The counts are cleared so that nobody takes those of an
// earlier transfer for this one.
void failWithoutCall() {
    gpibStatus::statusWord.set(statusBlock, gpibError);
    gpibStatus::errorCode.set(statusBlock, 0);
    gpibStatus::shortCount.set(statusBlock, 0);
    gpibStatus::byteCount.set(statusBlock, 0);
}

// The entry's procedure-instance value, loading the library and looking the entry
// up on first use in the first generation; 0 (with the status set) when it fails.
FARPROC entry(WORD ordinal) {
    // The second generation never loads anything here: a slot the loader left empty is reported as
    // a failed call.
    if (entrySlots[ordinal] || modelProfile.generation == 2) {
        if (!entrySlots[ordinal]) failWithoutCall();
        return entrySlots[ordinal];
    }
    if (!libraryModule) {
        HINSTANCE loaded = LoadLibrary("GPIB.DLL");
        // Values below 32 are LoadLibrary's error codes, not modules. The handle then stays 0, so
        // the next operation tries to load again.
        if (loaded < 32) {
            failWithoutCall();
            return 0;
        }
        libraryModule = loaded;
    }
    // A failed lookup leaves the slot at 0 and is repeated at the next use.
    entrySlots[ordinal] = GetProcAddress(libraryModule, MAKEINTRESOURCE(ordinal));
    if (!entrySlots[ordinal]) failWithoutCall();
    return entrySlots[ordinal];
}

// Signature fixes the entry's parameter types, to which the arguments convert. If no procedure can
// be had, the result is the status word with its error bit set by failWithoutCall.
template <class Signature, class... Args>
INT16 call(WORD ordinal, Args... args) {
    FARPROC proc = entry(ordinal);
    if (!proc) return INT16(statusWord());
    auto* function = win16::procFromInstance<Signature>(proc);
    if (!function) {
        failWithoutCall();
        return INT16(statusWord());
    }
    return function(args...);
}

INT16 callEntry2(WORD code, INT16 descriptor) {
    return call<gpibEntries::Entry2>(gpibEntries::ordinal2, code, static_cast<void*>(statusBlock), descriptor);
}
INT16 callEntry3(WORD code, INT16 descriptor, WORD value) {
    return call<gpibEntries::Entry3>(gpibEntries::ordinal3, code, static_cast<void*>(statusBlock), descriptor, value);
}
// One entry serves commands, reads and writes; the code tells them apart. Its buffer type is not
// const, hence the casts in the sending operations.
INT16 callEntry4(WORD code, INT16 descriptor, void* buffer, DWORD count) {
    return call<gpibEntries::Entry4>(gpibEntries::ordinal4, code, static_cast<void*>(statusBlock), descriptor, buffer,
                                     count);
}

// A board the library does not know lets a first-generation driver unload it, when
// the library agrees, so that the next operation loads it afresh.
void releaseLibraryAfterMissingBoard() {
    // The second generation's slots were bound by the loader and could not be refilled by entry,
    // so its library stays.
    if (modelProfile.generation != 1) return;
    FARPROC proc = entry(gpibEntries::ordinal58);
    if (!proc) return;
    auto* mayUnload = win16::procFromInstance<gpibEntries::Entry58>(proc);
    // Any answer but 0 keeps the library loaded.
    if (!mayUnload || mayUnload() != 0) return;
    FreeLibrary(libraryModule);
    libraryModule = 0;
    // The slots refer to the module just freed. Left in place, they would make entry return them
    // without loading the library again.
    std::memset(entrySlots, 0, sizeof entrySlots);
}

}  // namespace

// -1 covers a library that would not load, a missing entry and an unknown board alike. The release
// may make calls of its own, so the status block need not describe the failed search afterwards.
INT16 findBoard(const char* boardName) {
    FARPROC proc = entry(gpibEntries::ordinal5);
    auto* function = proc ? win16::procFromInstance<gpibEntries::Entry5>(proc) : nullptr;
    INT16 descriptor = function ? function(statusBlock, boardName) : INT16(-1);
    if (descriptor == -1) releaseLibraryAfterMissingBoard();
    return descriptor;
}

INT16 sendCommandBytes(INT16 descriptor, const void* bytes, DWORD count) {
    return callEntry4(gpibCodes::sendCommandBytes, descriptor, const_cast<void*>(bytes), count);
}
INT16 readBytes(INT16 descriptor, void* buffer, DWORD count) {
    return callEntry4(gpibCodes::readBytes, descriptor, buffer, count);
}
INT16 writeBytes(INT16 descriptor, const void* buffer, DWORD count) {
    return callEntry4(gpibCodes::writeBytes, descriptor, const_cast<void*>(buffer), count);
}
INT16 setPrimaryAddress(INT16 descriptor, WORD address) {
    return callEntry3(gpibCodes::setPrimaryAddress, descriptor, address);
}
INT16 setTimeout(INT16 descriptor, WORD timeoutCode) { return callEntry3(gpibCodes::setTimeout, descriptor, timeoutCode); }
INT16 setControllerMode(INT16 descriptor, WORD mode) { return callEntry3(gpibCodes::setControllerMode, descriptor, mode); }
INT16 setRemoteEnable(INT16 descriptor, WORD enable) { return callEntry3(gpibCodes::setRemoteEnable, descriptor, enable); }
INT16 setEndOnWrite(INT16 descriptor, WORD endOnWrite) {
    return callEntry3(gpibCodes::setEndOnWrite, descriptor, endOnWrite);
}
INT16 interfaceClear(INT16 descriptor) { return callEntry2(gpibCodes::interfaceClear, descriptor); }
INT16 boardGoToLocal(INT16 descriptor) { return callEntry2(gpibCodes::boardGoToLocal, descriptor); }

WORD statusWord() { return gpibStatus::statusWord.get(statusBlock); }
WORD errorCode() { return gpibStatus::errorCode.get(statusBlock); }
WORD shortCount() { return gpibStatus::shortCount.get(statusBlock); }
DWORD byteCount() { return gpibStatus::byteCount.get(statusBlock); }

// The first generation declares no imports, so its module can load without the GPIB library being
// present.
const ImportEntry* gpibImports() { return modelProfile.generation == 2 ? importTable : nullptr; }
WORD gpibImportCount() { return modelProfile.generation == 2 ? WORD(std::size(importTable)) : 0; }
