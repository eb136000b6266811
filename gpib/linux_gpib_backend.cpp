// A board behind the Linux GPIB user library (libgpib.so.0), loaded when the board is
// first looked up, so that nothing needs the library until a board of this kind is
// used. Options:
//   board=NAME     the board's name in that library's configuration, default gpib0;
//                  the short form is "linux-gpib:gpib1"
//   library=PATH   the library file, default libgpib.so.0
//
// Each operation is one call on the board's descriptor: command bytes ibcmd, data
// ibwrt and ibrd, the own address ibpad, system controller ibrsc, remote enable ibsre,
// interface clear ibsic, go to local ibloc. The timeout (ibtmo, the shortest code that
// waits at least as long) and END on writes (ibeot) are set only when they change. A
// board that cannot be opened (no library, no such board) says why in the trace and
// fails every call, trying to open again first. The descriptor is given back (ibonl
// 0) when the board gets another backend.

#include "gpib/backend_kinds.h"

#include <dlfcn.h>

#include <algorithm>
#include <optional>

#include "gpib/codes.h"
#include "gpib/trace.h"

namespace gpib {

namespace {

// The library's C entries as it documents them, so that no header of it is needed to
// build. Every call but ibfind returns ibsta.
using FindEntry = int(const char* name);
using SendEntry = int(int ud, const void* bytes, long count);  // ibcmd, ibwrt
using ReadEntry = int(int ud, void* buffer, long count);
using SettingEntry = int(int ud, int value);  // ibpad, ibtmo, ibrsc, ibsre, ibeot, ibonl
using BoardEntry = int(int ud);               // ibsic, ibloc
using ErrorEntry = int();
using CountEntry = long();

constexpr int statusError = 0x8000;
constexpr int statusTimeout = 0x4000;
constexpr int statusEnd = 0x2000;
constexpr int errorNoListener = 2;
constexpr int errorNotAddressed = 3;
constexpr int errorAborted = 6;

struct Library {
    void* handle = nullptr;
    FindEntry* ibfind = nullptr;
    SendEntry* ibcmd = nullptr;
    SendEntry* ibwrt = nullptr;
    ReadEntry* ibrd = nullptr;
    SettingEntry* ibpad = nullptr;
    SettingEntry* ibtmo = nullptr;
    SettingEntry* ibrsc = nullptr;
    SettingEntry* ibsre = nullptr;
    SettingEntry* ibeot = nullptr;
    SettingEntry* ibonl = nullptr;
    BoardEntry* ibsic = nullptr;
    BoardEntry* ibloc = nullptr;
    // The calling thread's own iberr and ibcntl where the library has them; older
    // versions have only the process-wide variables.
    ErrorEntry* threadIberr = nullptr;
    CountEntry* threadIbcntl = nullptr;
    volatile int* iberr = nullptr;
    volatile long* ibcntl = nullptr;
};

template <class T>
void bind(void* handle, const char* name, T*& slot, const char*& missing) {
    slot = reinterpret_cast<T*>(dlsym(handle, name));
    if (!slot && !missing) missing = name;
}

// The first entry the library lacks, nullptr when it has them all.
const char* bindEntries(void* handle, Library& library) {
    const char* missing = nullptr;
    bind(handle, "ibfind", library.ibfind, missing);
    bind(handle, "ibcmd", library.ibcmd, missing);
    bind(handle, "ibwrt", library.ibwrt, missing);
    bind(handle, "ibrd", library.ibrd, missing);
    bind(handle, "ibpad", library.ibpad, missing);
    bind(handle, "ibtmo", library.ibtmo, missing);
    bind(handle, "ibrsc", library.ibrsc, missing);
    bind(handle, "ibsre", library.ibsre, missing);
    bind(handle, "ibeot", library.ibeot, missing);
    bind(handle, "ibonl", library.ibonl, missing);
    bind(handle, "ibsic", library.ibsic, missing);
    bind(handle, "ibloc", library.ibloc, missing);
    library.threadIberr = reinterpret_cast<ErrorEntry*>(dlsym(handle, "ThreadIberr"));
    library.threadIbcntl = reinterpret_cast<CountEntry*>(dlsym(handle, "ThreadIbcntl"));
    if (!library.threadIberr) bind(handle, "iberr", library.iberr, missing);
    if (!library.threadIbcntl) bind(handle, "ibcntl", library.ibcntl, missing);
    return missing;
}

// "" once the library and all its entries are there, else why not.
std::string load(const std::string& path, Library& library) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        std::string why = error ? error : "no reason given";
        // The loader's text names the file already.
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
        return "cannot load " + path + ": " + why;
    }
    Library found;
    found.handle = handle;
    if (const char* missing = bindEntries(handle, found)) {
        dlclose(handle);
        return path + " has no " + missing;
    }
    library = found;
    return "";
}

// The shortest timeout code that waits at least as long; 0 waits for ever.
int timeoutCode(DWORD microseconds) {
    if (microseconds == 0) return 0;
    for (int code = 1; code < gpibTimeouts::largestCode; ++code)
        if (gpibTimeouts::microseconds[code] >= microseconds) return code;
    return gpibTimeouts::largestCode;
}

class LinuxGpibBackend final : public Backend {
public:
    LinuxGpibBackend(int board, std::string boardName, std::string path)
        : board_(board), boardName_(std::move(boardName)), path_(std::move(path)) {}
    // The library stays loaded for the process: other boards may use it, and it keeps
    // state of its own that an unload would lose.
    ~LinuxGpibBackend() override {
        if (descriptor_ >= 0) library_.ibonl(descriptor_, 0);
    }

    Outcome open() override {
        if (descriptor_ >= 0) return Outcome::done;
        if (!library_.handle)
            if (std::string error = load(path_, library_); !error.empty()) return failure(error);
        int descriptor = library_.ibfind(boardName_.c_str());
        if (descriptor < 0)
            return failure("ibfind(" + boardName_ + ") found no board, iberr " + std::to_string(lastError()));
        descriptor_ = descriptor;
        return Outcome::done;
    }

    Transfer sendCommands(const BYTE* bytes, DWORD count) override {
        if (open() != Outcome::done) return {Outcome::failed};
        return transferred("ibcmd", library_.ibcmd(descriptor_, bytes, long(count)), count);
    }
    Transfer write(const BYTE* bytes, DWORD count, bool end, DWORD timeoutMicroseconds) override {
        if (open() != Outcome::done) return {Outcome::failed};
        Outcome outcome = setOnce("ibtmo", &Library::ibtmo, timeoutCode_, timeoutCode(timeoutMicroseconds));
        if (outcome == Outcome::done) outcome = setOnce("ibeot", &Library::ibeot, endOnWrite_, end);
        if (outcome != Outcome::done) return {outcome};
        return transferred("ibwrt", library_.ibwrt(descriptor_, bytes, long(count)), count);
    }
    Transfer read(BYTE* buffer, DWORD count, DWORD timeoutMicroseconds) override {
        if (open() != Outcome::done) return {Outcome::failed};
        Outcome outcome = setOnce("ibtmo", &Library::ibtmo, timeoutCode_, timeoutCode(timeoutMicroseconds));
        if (outcome != Outcome::done) return {outcome};
        return transferred("ibrd", library_.ibrd(descriptor_, buffer, long(count)), count);
    }
    Outcome setOwnAddress(WORD address, WORD& previous) override {
        Outcome outcome = setting("ibpad", &Library::ibpad, address);
        // ibpad gives the previous address back in iberr.
        if (outcome == Outcome::done) previous = WORD(lastError());
        return outcome;
    }
    Outcome setSystemController(bool on) override { return setting("ibrsc", &Library::ibrsc, on); }
    Outcome setRemoteEnable(bool on) override { return setting("ibsre", &Library::ibsre, on); }
    Outcome interfaceClear() override { return boardCall("ibsic", &Library::ibsic); }
    Outcome goToLocal() override { return boardCall("ibloc", &Library::ibloc); }

private:
    int lastError() const { return library_.threadIberr ? library_.threadIberr() : *library_.iberr; }
    long lastCount() const { return library_.threadIbcntl ? library_.threadIbcntl() : *library_.ibcntl; }

    Outcome failure(const std::string& why) {
        reportTrouble(board_, "linux-gpib: " + why);
        return Outcome::failed;
    }

    Outcome outcomeOf(const char* name, int status) {
        if (!(status & statusError)) return Outcome::done;
        int error = lastError();
        if ((status & statusTimeout) || error == errorAborted) return Outcome::timeout;
        if (error == errorNoListener) return Outcome::noListener;
        if (error == errorNotAddressed) return Outcome::notAddressed;
        return failure(std::string(name) + " failed, iberr " + std::to_string(error));
    }

    Transfer transferred(const char* name, int status, DWORD asked) {
        // No more than was asked for: the caller's buffer holds no more.
        DWORD count = DWORD(std::clamp(lastCount(), 0L, long(asked)));
        return {outcomeOf(name, status), count, (status & statusEnd) != 0};
    }

    Outcome setting(const char* name, SettingEntry* Library::*entry, int value) {
        if (open() != Outcome::done) return Outcome::failed;
        return outcomeOf(name, (library_.*entry)(descriptor_, value));
    }

    Outcome setOnce(const char* name, SettingEntry* Library::*entry, std::optional<int>& applied, int value) {
        if (applied == value) return Outcome::done;
        Outcome outcome = setting(name, entry, value);
        if (outcome == Outcome::done) applied = value;
        return outcome;
    }

    Outcome boardCall(const char* name, BoardEntry* Library::*entry) {
        if (open() != Outcome::done) return Outcome::failed;
        return outcomeOf(name, (library_.*entry)(descriptor_));
    }

    int board_;
    std::string boardName_;
    std::string path_;
    Library library_;
    int descriptor_ = -1;
    // What the board was last set to; nothing until this backend sets it.
    std::optional<int> timeoutCode_;
    std::optional<int> endOnWrite_;
};

struct Setup {
    std::string boardName = "gpib0";
    std::string library = "libgpib.so.0";
};

std::string parseSetup(const Options& options, Setup& setup) {
    for (const Option& option : options) {
        std::string* value = option.key == "board"     ? &setup.boardName
                             : option.key == "library" ? &setup.library
                                                       : nullptr;
        if (!value) return "unknown option '" + option.key + "' for linux-gpib";
        if (option.value.empty()) return option.key + "= needs a value";
        *value = option.value;
    }
    return "";
}

std::unique_ptr<Backend> makeBackend(int board, const Setup& setup) {
    return std::make_unique<LinuxGpibBackend>(board, setup.boardName, setup.library);
}

const BackendRegistration registration{
    {"linux-gpib", "board", [](std::string_view text) { return keyValueOptions(text, parseSetup, makeBackend); }}};

}  // namespace

}  // namespace gpib
