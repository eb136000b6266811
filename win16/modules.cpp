/*
 * Keeps two tables: modules by instance handle, and procedure instances by slot. LoadLibrary and
 * registerModule both end in startModule, which loads the imported modules in turn, makes the
 * exports into procedure instances and then runs the start-up. FreeLibrary undoes this at the last
 * use through releaseModule, which startModule also calls when one of these steps fails. A call
 * through a FARPROC goes to resolveProcInstance, which checks the slot and the signature before it
 * hands out the native function.
 */
#include "win16/modules.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "win16/misuse.h"

namespace fs = std::filesystem;
using win16::recordMisuse;

namespace {

constexpr HINSTANCE firstInstance = 0x8000;
constexpr HINSTANCE lastInstance = 0xBFFF;

constexpr HINSTANCE errorFileNotFound = 2;
constexpr HINSTANCE errorNotAModule = 11;
constexpr HINSTANCE errorLoadFailed = 20;

struct Module {
    // The module's identity: a canonical path for a loaded file, the name as given for a
    // registered module.
    std::string file;
    void* library = nullptr;  // nullptr for a module registered by the program
    const ModuleDefinition* definition = nullptr;
    const ModuleResources* resources = nullptr;
    WORD heapSize = 0;
    // Loads not yet undone by FreeLibrary, those made by importing modules included.
    INT16 usage = 0;
    std::vector<FARPROC> exportProcs;  // parallel to definition->exports
    std::vector<HINSTANCE> imports;    // modules loaded to bind the imports
    // Copies of dialog templates, made at their first dialog, that outlive the module.
    std::map<WORD, std::shared_ptr<const DialogTemplate>> dialogCopies;
};

// A procedure-instance value is its slot's index in the low word and the slot's
// generation (1 and up) in the high word: a call resolves by indexing, and a freed
// value stays unknown until its slot has been reused 65535 times.
constexpr size_t procSlotCount = 0x10000;

struct ProcInstance {
    NativeProc proc{};
    // A caller's own copy of the signature name that matched: the next call compares
    // the pointer only. It points into a module, so an unload forgets them all.
    const char* matchedSignature = nullptr;
    WORD generation = 0;
    HINSTANCE owner = 0;
    bool live = false;
};

std::map<HINSTANCE, Module> modules;
HINSTANCE nextInstance = firstInstance;
std::vector<ProcInstance> procInstances;
std::vector<WORD> freeProcSlots;
std::optional<std::vector<std::string>> searchPath;
std::optional<WORD> heapSizeOverride;
bool localInitFails = false;
int localInits = 0;
int dataUnlocks = 0;

// The pointer stays good until that module is released, since adding or erasing other map entries
// does not move it. An unknown handle is recorded under the caller's name.
Module* findModule(HINSTANCE instance, const char* caller) {
    auto it = modules.find(instance);
    if (it != modules.end()) return &it->second;
    recordMisuse(std::string(caller) + ": no module with instance " + std::to_string(instance));
    return nullptr;
}

// Handles go round the range, so a freed one comes back only when the counter reaches it again; 0
// when all 16384 are taken.
HINSTANCE allocateInstance() {
    for (int tries = 0; tries <= lastInstance - firstInstance; ++tries) {
        HINSTANCE candidate = nextInstance;
        nextInstance = nextInstance == lastInstance ? firstInstance : HINSTANCE(nextInstance + 1);
        if (!modules.count(candidate)) return candidate;
    }
    return 0;
}

std::vector<std::string> defaultSearchPath() {
    std::vector<std::string> directories;
    if (const char* env = std::getenv("KVX_LIBRARY_PATH")) {
        std::string list = env;
        size_t start = 0;
        // Empty entries are skipped: "/a::/b" gives /a and /b.
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) directories.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    std::error_code error;
    // For a program at /opt/x/bin/host this adds /opt/x/bin, /opt/x/lib and /opt/x/lib/kvx, after
    // the directories of the environment.
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        directories.push_back(exe.parent_path().string());
        directories.push_back((exe.parent_path().parent_path() / "lib").string());
        directories.push_back((exe.parent_path().parent_path() / "lib" / "kvx").string());  // where they are installed
    }
    return directories;
}

// A path that was set replaces the default altogether, even when it has no directories. The
// default is worked out at each call, so a later change of the environment counts.
std::vector<std::string> currentSearchPath() { return searchPath ? *searchPath : defaultSearchPath(); }

std::string lowerCase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file a module name stands for, or "" when the search path has none.
std::string findModuleFile(const std::string& name) {
    // A name with a '/' is taken as it stands, with no search and no ".so" variant.
    if (name.find('/') != std::string::npos) return fs::exists(name) ? name : "";
    std::vector<std::string> candidates{name};
    // "SAMPLE.DLL" is tried as it stands and then as "sample.so"; the length test keeps a bare
    // ".dll" from becoming ".so".
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
        candidates.push_back(lowerCase(name.substr(0, name.size() - 4)) + ".so");
    // The directory counts before the spelling: sample.so in an earlier directory wins over
    // SAMPLE.DLL in a later one.
    for (const auto& directory : currentSearchPath()) {
        for (const auto& candidate : candidates) {
            fs::path path = fs::path(directory) / candidate;
            if (fs::is_regular_file(path)) return path.string();
        }
    }
    return "";
}

// The slot must be an element of procInstances, since its index comes from its address. Slot 5 in
// generation 2 gives 0x00020005.
FARPROC valueOf(const ProcInstance& slot) {
    return FARPROC(slot.generation) << 16 | FARPROC(&slot - procInstances.data());
}

// The live slot of a value, or nullptr.
ProcInstance* procSlot(FARPROC proc) {
    size_t index = proc & 0xFFFF;
    if (index >= procInstances.size()) return nullptr;
    ProcInstance& slot = procInstances[index];
    // Once slot 5 is reused as generation 3, the old value 0x00020005 no longer matches and counts
    // as unknown.
    return slot.live && slot.generation == proc >> 16 ? &slot : nullptr;
}

// The generation stays as it is, so that the next MakeProcInstance can step it on and the old
// value stops matching.
void freeProcSlot(ProcInstance& slot) {
    slot.live = false;
    slot.matchedSignature = nullptr;
    freeProcSlots.push_back(WORD(&slot - procInstances.data()));
}

// Takes a module down without running its exit procedure, so it also serves a load that failed
// halfway.
void releaseModule(HINSTANCE instance) {
    Module& module = modules.at(instance);
    for (ProcInstance& slot : procInstances)
        if (slot.live && slot.owner == instance) freeProcSlot(slot);
    // The erase destroys the entry, so the imports and the library handle are taken out first.
    std::vector<HINSTANCE> imports = std::move(module.imports);
    void* library = module.library;
    modules.erase(instance);
    // One FreeLibrary for each import entry, as startModule loaded once for each, even when
    // several entries name the same module.
    for (HINSTANCE imported : imports) FreeLibrary(imported);
    if (!library) return;
    // A remembered name may lie in the library about to be closed, and nothing tells which ones
    // do, so all are dropped; the next call compares the text and remembers anew.
    for (ProcInstance& slot : procInstances) slot.matchedSignature = nullptr;
    dlclose(library);
}

// Binds the imports, registers the exports and runs the start-up; 0 or an error below 32.
HINSTANCE startModule(const ModuleDefinition& definition, const std::string& file, void* library) {
    // From here on the library is this function's to close: each failure does so, directly or
    // through releaseModule.
    HINSTANCE instance = allocateInstance();
    if (!instance) {
        if (library) dlclose(library);
        return 0;
    }
    Module& module = modules[instance];
    module.file = file;
    module.library = library;
    module.definition = &definition;
    module.heapSize = heapSizeOverride.value_or(definition.heapSize);
    module.usage = 1;
    module.resources = definition.resources ? definition.resources() : nullptr;

    for (WORD i = 0; i < definition.importCount; ++i) {
        const ImportEntry& import = definition.imports[i];
        HINSTANCE imported = LoadLibrary((lowerCase(import.moduleName) + ".so").c_str());
        // Whatever error the nested load gave, even 11 or 20, comes out as 2.
        if (imported < 32) {
            releaseModule(instance);
            return errorFileNotFound;
        }
        // Noted before the entry is looked up, so that releaseModule frees this import too when
        // the ordinal is missing.
        modules.at(instance).imports.push_back(imported);
        FARPROC proc = GetProcAddress(imported, MAKEINTRESOURCE(import.ordinal));
        if (!proc) {
            releaseModule(instance);
            return errorLoadFailed;
        }
        *import.slot = proc;
    }
    // The exports are registered before the start-up runs, so it can already look them up.
    // exportProcs must keep the order of definition.exports, because GetProcAddress uses one index
    // for both.
    for (WORD i = 0; i < definition.exportCount; ++i) {
        FARPROC proc = MakeProcInstance(definition.exports[i].proc, instance);
        modules.at(instance).exportProcs.push_back(proc);
    }
    if (definition.startup) {
        char commandLine[1] = "";
        if (!definition.startup(instance, instance, modules.at(instance).heapSize, commandLine)) {
            releaseModule(instance);
            return errorLoadFailed;
        }
    }
    return instance;
}

}  // namespace

HINSTANCE LoadLibrary(LPCSTR fileName) {
    std::string path = fileName ? findModuleFile(fileName) : "";
    if (path.empty()) return errorFileNotFound;
    // Links and relative spellings of one file come to one path, so a second load finds the module
    // and only raises its usage.
    std::string file = fs::weakly_canonical(path).string();
    for (auto& [instance, module] : modules) {
        if (module.file == file) {
            ++module.usage;
            return instance;
        }
    }
    // RTLD_LOCAL keeps apart the definition symbol that each module exports under the same name;
    // RTLD_NOW makes an unresolved function fail here, not at a later call.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return errorNotAModule;
    auto* definition = static_cast<const ModuleDefinition*>(dlsym(library, WIN16_MODULE_DEFINITION_SYMBOL));
    if (!definition) {
        dlclose(library);
        return errorNotAModule;
    }
    return startModule(*definition, file, library);
}

void FreeLibrary(HINSTANCE instance) {
    Module* module = findModule(instance, "FreeLibrary");
    if (!module || --module->usage > 0) return;
    // Runs at the last use only, while the module and its procedure instances are still in the
    // tables; the release must come after it.
    if (module->definition->exitProcedure) module->definition->exitProcedure(0);
    releaseModule(instance);
}

FARPROC GetProcAddress(HINSTANCE instance, LPCSTR procName) {
    Module* module = findModule(instance, "GetProcAddress");
    // A null name would also pass as ordinal 0, so it is turned away first.
    if (!module || !procName) return 0;
    const ModuleDefinition& definition = *module->definition;
    for (WORD i = 0; i < definition.exportCount; ++i) {
        const ExportEntry& entry = definition.exports[i];
        // A pointer value up to 0xFFFF is an ordinal and must not be read as text. Names match
        // without regard to case.
        bool match = IS_INTRESOURCE(procName) ? entry.ordinal == WORD(reinterpret_cast<uintptr_t>(procName))
                                              : strcasecmp(entry.name, procName) == 0;
        if (match) return module->exportProcs[i];
    }
    return 0;
}

INT16 GetModuleUsage(HINSTANCE instance) {
    Module* module = findModule(instance, "GetModuleUsage");
    return module ? module->usage : 0;
}

INT16 GetModuleFileName(HINSTANCE instance, LPSTR buffer, INT16 bufferMax) {
    Module* module = findModule(instance, "GetModuleFileName");
    if (!module || bufferMax <= 0) return 0;
    // bufferMax counts the NUL: with 5, "/a/b.so" is cut to "/a/b" and 4 is returned.
    size_t count = std::min(module->file.size(), size_t(bufferMax - 1));
    std::memcpy(buffer, module->file.data(), count);
    buffer[count] = '\0';
    return INT16(count);
}

// Sets up no heap: it counts the call and gives the result that setLocalInitFails chose.
BOOL LocalInit(WORD, WORD, WORD) {
    ++localInits;
    return localInitFails ? FALSE : TRUE;
}

void UnlockData(WORD) { ++dataUnlocks; }

// The value stays live until FreeProcInstance or until the module `instance` is released,
// whichever comes first.
FARPROC MakeProcInstance(NativeProc proc, HINSTANCE instance) {
    size_t index = procInstances.size();
    // Freed slots are used again, the latest first, before the table grows; past 65536 slots an
    // index would no longer fit the low word.
    if (!freeProcSlots.empty()) {
        index = freeProcSlots.back();
        freeProcSlots.pop_back();
    } else if (index == procSlotCount) {
        recordMisuse("MakeProcInstance: " + std::to_string(procSlotCount) + " procedure instances are live");
        return 0;
    } else {
        procInstances.emplace_back();
    }
    ProcInstance& slot = procInstances[index];
    // The generation goes from 0xFFFF to 1 and leaves out 0, so that even slot 0 never gives the
    // value 0.
    slot.generation = WORD(slot.generation == 0xFFFF ? 1 : slot.generation + 1);
    slot.live = true;
    slot.proc = proc;
    slot.owner = instance;
    return valueOf(slot);
}

void FreeProcInstance(FARPROC proc) {
    if (ProcInstance* slot = procSlot(proc)) freeProcSlot(*slot);
    else recordMisuse("FreeProcInstance: unknown procedure instance");
}

namespace {

// Takes a null module, so callers can pass on findModule's result as it is, with no second misuse
// entry.
const DialogTemplate* templateOf(const Module* module, WORD id) {
    if (!module || !module->resources) return nullptr;
    for (const auto& dialog : module->resources->dialogs)
        if (dialog.id == id) return &dialog;
    return nullptr;
}

}  // namespace

const DialogTemplate* win16::findDialogTemplate(HINSTANCE instance, WORD id) {
    return templateOf(findModule(instance, "DialogBox"), id);
}

std::shared_ptr<const DialogTemplate> win16::dialogTemplateCopy(HINSTANCE instance, WORD id) {
    Module* module = findModule(instance, "DialogBox");
    const DialogTemplate* found = templateOf(module, id);
    if (!found) return nullptr;
    // Reached only for a template that exists, so an unknown id leaves no entry in the map. The
    // module holds one reference and drops it when it is released.
    std::shared_ptr<const DialogTemplate>& copy = module->dialogCopies[id];
    if (!copy) copy = std::make_shared<const DialogTemplate>(*found);
    return copy;
}

INT16 LoadString(HINSTANCE instance, UINT id, LPSTR buffer, INT16 bufferMax) {
    Module* module = findModule(instance, "LoadString");
    if (!module || !module->resources || bufferMax <= 0) return 0;
    for (const auto& string : module->resources->strings) {
        if (string.id != id) continue;
        size_t count = std::min(string.text.size(), size_t(bufferMax - 1));
        std::memcpy(buffer, string.text.data(), count);
        buffer[count] = '\0';
        return INT16(count);
    }
    return 0;
}

namespace win16 {

namespace {

// Out of line, so that the resolution of every call stays short.
[[gnu::noinline]] void (*resolveByText(FARPROC proc, ProcInstance* slot, const char* signature))() {
    if (!slot) {
        recordMisuse("call through an unknown procedure instance " + std::to_string(proc));
        return nullptr;
    }
    // A function called with the wrong signature would misread its arguments, so a mismatch gives
    // nullptr instead.
    if (std::strcmp(slot->proc.signature, signature) != 0) {
        recordMisuse("procedure instance " + std::to_string(proc) + " called with signature " + signature +
                     ", declared " + slot->proc.signature);
        return nullptr;
    }
    // Only one name is remembered per slot: two modules that take turns, neither of them the
    // declaring one, replace each other's and compare the text each time, with the same result.
    slot->matchedSignature = signature;
    return slot->proc.function;
}

}  // namespace

// Each module has its own copy of a signature's name: pointers first, the text only
// when they differ.
void (*resolveProcInstance(FARPROC proc, const char* signature))() {
    ProcInstance* slot = procSlot(proc);
    if (slot && (signature == slot->proc.signature || signature == slot->matchedSignature)) return slot->proc.function;
    return resolveByText(proc, slot, signature);
}

void setLibrarySearchPath(const std::vector<std::string>& directories) { searchPath = directories; }
std::vector<std::string> librarySearchPath() { return currentSearchPath(); }

// An unknown instance is an ordinary answer here and leaves no misuse entry.
std::optional<ModuleInfo> moduleInfo(HINSTANCE instance) {
    auto it = modules.find(instance);
    if (it == modules.end()) return std::nullopt;
    const Module& module = it->second;
    return ModuleInfo{module.definition->moduleName, module.definition->description, module.file,
                      module.heapSize, module.usage};
}

std::vector<HINSTANCE> loadedModules() {
    std::vector<HINSTANCE> instances;
    for (const auto& entry : modules) instances.push_back(entry.first);
    return instances;
}

// The name is compared as given, with no search and no canonical path. A name already present only
// gets one more use, and the definition passed is ignored.
HINSTANCE registerModule(const ModuleDefinition& definition, const std::string& fileName) {
    for (auto& [instance, module] : modules) {
        if (module.file == fileName) {
            ++module.usage;
            return instance;
        }
    }
    return startModule(definition, fileName, nullptr);
}

// Counts for modules started later; those already loaded keep the size they got.
void setHeapSizeOverride(std::optional<WORD> heapSize) { heapSizeOverride = heapSize; }
void setLocalInitFails(bool fails) { localInitFails = fails; }
int localInitCount() { return localInits; }
int unlockDataCount() { return dataUnlocks; }

}  // namespace win16
