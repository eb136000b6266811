// Modules: loading a shared library that describes itself, its exports by ordinal
// and name, its imports bound at load, its start-up and exit procedures, and the
// 32-bit procedure-instance values that stand for native functions.
//
// Departures from the platform, on purpose:
// - modules are known by their file, not by their module name, so that one process
//   can hold several builds that share a module name;
// - a name without a '/' is looked up in the library search path; a name "X.DLL"
//   that is not found as such is looked up as "x.so", and an import of module "X"
//   is looked up as "x.so".
//
// LoadLibrary returns an instance handle (32 or more) or an error below 32:
//   2  the file, or a module that it imports, was not found
//   11 the file is not a module (it cannot be opened, or has no module definition)
//   20 an import could not be bound, or the start-up procedure failed
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "win16/resources.h"
#include "win16/types.h"

// A native function with the signature it was declared with.
struct NativeProc {
    void (*function)();
    const char* signature;
};

template <class F>
NativeProc nativeProc(F* function) {
    static_assert(std::is_function_v<F>);
    return {reinterpret_cast<void (*)()>(function), typeid(F).name()};
}

// Bytes of arguments that a far call with this signature removes: far pointers
// take 4 bytes, everything else its own size.
template <class T>
constexpr WORD win16ArgumentSize() {
    if constexpr (std::is_pointer_v<T>) return 4;
    else return WORD(sizeof(T));
}
template <class F>
struct Win16ArgumentBytes;
template <class R, class... Args>
struct Win16ArgumentBytes<R(Args...)> {
    static constexpr WORD value = (WORD(0) + ... + win16ArgumentSize<Args>());
};
template <class F>
constexpr WORD win16ArgumentBytes = Win16ArgumentBytes<F>::value;

struct ExportEntry {
    WORD ordinal;
    const char* name;
    WORD argumentBytes;
    NativeProc proc;
};

// An entry of another module that the loader binds into `slot` at load time.
struct ImportEntry {
    const char* moduleName;
    WORD ordinal;
    FARPROC* slot;
};

// What a module file says of itself; the loader finds it under the symbol
// WIN16_MODULE_DEFINITION_SYMBOL.
struct ModuleDefinition {
    const char* moduleName;
    const char* description;
    WORD heapSize;
    // Runs once at load with the instance, its data segment, the heap size and the
    // command line; 0 fails the load.
    BOOL (*startup)(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR commandLine);
    // Runs at the last FreeLibrary.
    INT16 (*exitProcedure)(INT16 exitCode);
    const ExportEntry* exports;
    WORD exportCount;
    const ImportEntry* imports;
    WORD importCount;
    const ModuleResources* (*resources)();
};

#define WIN16_MODULE_DEFINITION_SYMBOL "win16ModuleDefinition"
#define WIN16_MODULE_DEFINITION extern "C" WIN16API const ModuleDefinition win16ModuleDefinition

WIN16API HINSTANCE LoadLibrary(LPCSTR fileName);
WIN16API void FreeLibrary(HINSTANCE instance);
// By name, or by ordinal through MAKEINTRESOURCE; 0 when the module has no such entry.
WIN16API FARPROC GetProcAddress(HINSTANCE instance, LPCSTR procName);
WIN16API INT16 GetModuleUsage(HINSTANCE instance);
WIN16API INT16 GetModuleFileName(HINSTANCE instance, LPSTR buffer, INT16 bufferMax);

// The local heap that a module's start-up sets up, and the data-segment unlock after it.
WIN16API BOOL LocalInit(WORD segment, WORD start, WORD end);
WIN16API void UnlockData(WORD segment);

// A procedure-instance value (never 0) for a native function; 0, and a misuse entry,
// when 65536 are live.
WIN16API FARPROC MakeProcInstance(NativeProc proc, HINSTANCE instance);
WIN16API void FreeProcInstance(FARPROC proc);

template <class F>
FARPROC MakeProcInstance(F* function, HINSTANCE instance) {
    return MakeProcInstance(nativeProc(function), instance);
}

namespace win16 {

// The native function behind a procedure-instance value, when it was declared with
// `signature`; nullptr (and a misuse entry) otherwise.
WIN16API void (*resolveProcInstance(FARPROC proc, const char* signature))();

template <class F>
F* procFromInstance(FARPROC proc) {
    return reinterpret_cast<F*>(resolveProcInstance(proc, typeid(F).name()));
}

// Directories searched for a name without '/'. By default the directories of
// KVX_LIBRARY_PATH (':'-separated), then the executable's own directory and its ../lib.
WIN16API void setLibrarySearchPath(const std::vector<std::string>& directories);
WIN16API std::vector<std::string> librarySearchPath();

struct ModuleInfo {
    std::string moduleName;
    std::string description;
    std::string fileName;
    WORD heapSize;
    INT16 usage;
};
WIN16API std::optional<ModuleInfo> moduleInfo(HINSTANCE instance);
WIN16API std::vector<HINSTANCE> loadedModules();

// A module that lives in the calling program (tests, the host): known by `fileName`,
// loaded like a file (start-up run, imports bound); freed with FreeLibrary.
WIN16API HINSTANCE registerModule(const ModuleDefinition& definition, const std::string& fileName);

// Test switches of the loader.
WIN16API void setHeapSizeOverride(std::optional<WORD> heapSize);
WIN16API void setLocalInitFails(bool fails);
WIN16API int localInitCount();
WIN16API int unlockDataCount();

}  // namespace win16
