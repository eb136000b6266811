// A board behind the Linux GPIB user library (libgpib.so.0), loaded when the board is
// first looked up, so that nothing needs the library until a board of this kind is
// used. Options:
//   board=NAME|N   the board by its name in that library's configuration (ibfind),
//                  or by its index 0..15, the minor number of /dev/gpibN; by default
//                  the index of the kvx board (GPIB1 is board 1). The short form is
//                  "linux-gpib:violet" or "linux-gpib:0".
//   library=PATH   the library file, default libgpib.so.0
//
// Each operation is one call on the board's descriptor: command bytes ibcmd, data
// ibwrt and ibrd, the own address ibpad (the address before read with ibask), system
// controller ibrsc, remote enable ibsre, interface clear ibsic, go to local ibloc.
// Once open, the descriptor's EOS settings from gpib.conf are turned off (ibeos 0),
// since the driver's messages end with END and binary blocks hold any byte. The
// timeout (ibtmo, the shortest code that waits at least as long) and END on writes
// (ibeot) are set only when they change. A board that cannot be opened says why once,
// in kvx's words (the device file, the reason the system gave and the usual remedy),
// and fails every call without trying again: each failed ibfind costs the library a
// descriptor it never frees. The library's own messages on standard error are turned
// off (IB_NO_ERROR) unless the environment sets it. The descriptor is given back
// (ibonl 0) when the board gets another backend.

#include <dlfcn.h>
#include <grp.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "gpib/backend_kinds.h"
#include "gpib/codes.h"
#include "gpib/linux_gpib_conf.h"
#include "gpib/trace.h"

namespace gpib {

namespace {

// The library's C entries as it documents them, so that no header of it is needed to
// build. Every call but ibfind and ibvers returns ibsta.
using FindEntry = int(const char* name);
using SendEntry = int(int ud, const void* bytes, long count);  // ibcmd, ibwrt
using ReadEntry = int(int ud, void* buffer, long count);
using SettingEntry = int(int ud, int value);  // ibpad, ibtmo, ibrsc, ibsre, ibeot, ibonl, ibeos
using AskEntry = int(int ud, int option, int* value);
using BoardEntry = int(int ud);  // ibsic, ibloc
using VersionEntry = void(char** version);
using ErrorEntry = int();
using CountEntry = long();

constexpr int statusError = 0x8000;
constexpr int statusTimeout = 0x4000;
constexpr int statusEnd = 0x2000;
constexpr int errorSystem = 0;  // EDVR: errno in ibcntl
constexpr int errorNoListener = 2;
constexpr int errorNotAddressed = 3;
constexpr int errorAborted = 6;
constexpr int askPrimaryAddress = 0x1;  // IbaPAD
constexpr int boardIndexes = 16;

struct Library {
    void* handle = nullptr;
    std::string path;  // the file the loader found
    FindEntry* ibfind = nullptr;
    SendEntry* ibcmd = nullptr;
    SendEntry* ibwrt = nullptr;
    ReadEntry* ibrd = nullptr;
    SettingEntry* ibpad = nullptr;
    AskEntry* ibask = nullptr;
    SettingEntry* ibeos = nullptr;
    SettingEntry* ibtmo = nullptr;
    SettingEntry* ibrsc = nullptr;
    SettingEntry* ibsre = nullptr;
    SettingEntry* ibeot = nullptr;
    SettingEntry* ibonl = nullptr;
    BoardEntry* ibsic = nullptr;
    BoardEntry* ibloc = nullptr;
    VersionEntry* ibvers = nullptr;  // not in older versions
    // The calling thread's own iberr and ibcntl where the library has them; older
    // versions have only the process-wide variables.
    ErrorEntry* threadIberr = nullptr;
    CountEntry* threadIbcntl = nullptr;
    // The library changes these variables outside the compiler's view; volatile makes each use
    // read them afresh.
    volatile int* iberr = nullptr;
    volatile long* ibcntl = nullptr;
};

// T is deduced from the slot, so the same template binds functions (T is a function type) and
// variables (T is volatile int or volatile long). `missing` keeps the first name that was not
// found; later failures do not replace it.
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
    bind(handle, "ibask", library.ibask, missing);
    bind(handle, "ibeos", library.ibeos, missing);
    bind(handle, "ibtmo", library.ibtmo, missing);
    bind(handle, "ibrsc", library.ibrsc, missing);
    bind(handle, "ibsre", library.ibsre, missing);
    bind(handle, "ibeot", library.ibeot, missing);
    bind(handle, "ibonl", library.ibonl, missing);
    bind(handle, "ibsic", library.ibsic, missing);
    bind(handle, "ibloc", library.ibloc, missing);
    library.ibvers = reinterpret_cast<VersionEntry*>(dlsym(handle, "ibvers"));
    library.threadIberr = reinterpret_cast<ErrorEntry*>(dlsym(handle, "ThreadIberr"));
    library.threadIbcntl = reinterpret_cast<CountEntry*>(dlsym(handle, "ThreadIbcntl"));
    if (!library.threadIberr) bind(handle, "iberr", library.iberr, missing);
    if (!library.threadIbcntl) bind(handle, "ibcntl", library.ibcntl, missing);
    return missing;
}

// "" once the library and all its entries are there, else why not.
std::string load(const std::string& path, Library& library) {
    // The library's own lines would say, unprefixed, what kvx says in its words.
    setenv("IB_NO_ERROR", "1", 0);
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
    link_map* map = nullptr;
    found.path = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name ? map->l_name : path;
    library = found;
    return "";
}

// The shortest timeout code that waits at least as long; 0 waits for ever.
int timeoutCode(DWORD microseconds) {
    // Zero must be caught before the search: the loop starts at code 1, and its test would accept
    // the first entry for a wait of 0.
    if (microseconds == 0) return 0;
    for (int code = 1; code < gpibTimeouts::largestCode; ++code)
        if (gpibTimeouts::microseconds[code] >= microseconds) return code;
    // A wait longer than the entries before it ends up here, so a very long timeout can be cut to
    // that of the largest code.
    return gpibTimeouts::largestCode;
}

// The system's reason with its number: "Permission denied (errno 13)".
std::string systemText(int error) { return std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")"; }

// Why a device file cannot be opened, with what usually mends it.
std::string deviceTrouble(const std::string& device, int error) {
    const std::string reason = device + ": " + systemText(error);
    switch (error) {
    case ENOENT:
        return reason + "; the card's kernel module is not loaded, or the board is not configured (load the module, "
                        "then run gpib_config)";
    case EACCES:
    case EPERM: {
        std::string group = "the group that owns it";
        struct stat facts {};
        if (stat(device.c_str(), &facts) == 0)
            if (const struct group* owner = getgrgid(facts.st_gid)) group = "group '" + std::string(owner->gr_name) + "'";
        return reason + "; the user is not in " + group + " (add the user to it, then log in again)";
    }
    case ENXIO:
    case ENODEV:
        return reason + "; the kernel module has no card at this minor number (is the card in, and gpib_config run "
                        "for it?)";
    case ENOTTY:
        return reason + "; the file is not a GPIB board's (another driver's device, or a kernel module of another "
                        "version than the library)";
    case EBUSY: return reason + "; another program holds the board";
    }
    return reason;
}

// The errno an older library did not pass on, from the device file itself; 0 when it
// looks usable.
int probeDevice(const std::string& device) {
    struct stat facts {};
    if (stat(device.c_str(), &facts) != 0) return errno;
    if (access(device.c_str(), R_OK | W_OK) != 0) return errno;
    return 0;
}

std::string boardNames(const GpibConf& conf) {
    std::string names;
    for (const GpibConfBoard& board : conf.boards)
        if (!board.name.empty()) names += (names.empty() ? "" : ", ") + board.name;
    return names.empty() ? "it names no board" : "it names " + names;
}

struct Setup {
    std::string name;             // the board by name; "" for by index
    std::optional<int> index;     // the board by index; nothing for the kvx board's
    std::string library = "libgpib.so.0";
};

class LinuxGpibBackend final : public Backend {
public:
    LinuxGpibBackend(int board, const Setup& setup)
        : board_(board), name_(setup.name), index_(setup.index.value_or(board)), path_(setup.library) {}
    // The library stays loaded for the process: other boards may use it, and it keeps
    // state of its own that an unload would lose.
    ~LinuxGpibBackend() override {
        if (descriptor_ >= 0) library_.ibonl(descriptor_, 0);
    }

    Outcome open() override {
        if (descriptor_ >= 0) return Outcome::done;
        if (openFailed_) return Outcome::failed;
        if (std::string error = loaded(); !error.empty()) return failOpen(error);
        int descriptor = index_;
        if (!name_.empty()) {
            descriptor = library_.ibfind(name_.c_str());
            if (descriptor < 0) return failOpen(findTrouble());
        }
        // A board by index opens on its first call.
        if (int status = library_.ibeos(descriptor, 0); status & statusError) {
            int error = lastError() == errorSystem ? int(lastCount()) : 0;
            if (name_.empty()) return failOpen(indexTrouble(error));
            library_.ibonl(descriptor, 0);
            return failOpen("ibeos failed, iberr " + std::to_string(lastError()) +
                            (error ? ": " + systemText(error) : ""));
        }
        descriptor_ = descriptor;
        if (tracing())
            addTrace(board_, "linux-gpib: " + boardText() + " open as descriptor " + std::to_string(descriptor) +
                                 ", its EOS off (ibeos 0): messages end with END alone");
        return Outcome::done;
    }

    Transfer sendCommands(const BYTE* bytes, DWORD count) override {
        if (open() != Outcome::done) return {Outcome::failed};
        int status = library_.ibcmd(descriptor_, bytes, long(count));
        // A command write that succeeds leaves the count at 0: it sent them all.
        if (!(status & statusError)) return {Outcome::done, count};
        return transferred("ibcmd", status, count);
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
        if (open() != Outcome::done) return Outcome::failed;
        int current = 0;
        Outcome outcome = outcomeOf("ibask", library_.ibask(descriptor_, askPrimaryAddress, &current));
        if (outcome != Outcome::done) return outcome;
        outcome = setting("ibpad", &Library::ibpad, address);
        if (outcome == Outcome::done) previous = WORD(current);
        return outcome;
    }
    Outcome setSystemController(bool on) override { return setting("ibrsc", &Library::ibrsc, on); }
    Outcome setRemoteEnable(bool on) override { return setting("ibsre", &Library::ibsre, on); }
    Outcome interfaceClear() override { return boardCall("ibsic", &Library::ibsic); }
    Outcome goToLocal() override { return boardCall("ibloc", &Library::ibloc); }

    std::string description() override {
        std::string text;
        if (std::string error = loaded(); !error.empty()) {
            text = "library " + path_ + ": " + error;
        } else {
            text = "library " + library_.path;
            if (library_.ibvers) {
                char* version = nullptr;
                library_.ibvers(&version);
                if (version) text += " (version " + std::string(version) + ")";
            }
        }
        if (name_.empty()) return text + ", " + boardText() + ", device " + gpibDeviceFile(index_);
        GpibConf conf = readGpibConf(gpibConfPath());
        if (!conf.error.empty()) return text + ", " + boardText() + ": " + conf.error;
        for (const GpibConfBoard& board : conf.boards)
            if (board.name == name_)
                return text + ", " + boardText() + " (minor " + std::to_string(board.minor) + " in " + conf.path +
                       "), device " + gpibDeviceFile(board.minor);
        return text + ", " + boardText() + ": not in " + conf.path + " (" + boardNames(conf) + ")";
    }

private:
    // bindEntries() guarantees one of the two sources, so the variable is dereferenced only when
    // the function is absent.
    int lastError() const { return library_.threadIberr ? library_.threadIberr() : *library_.iberr; }
    long lastCount() const { return library_.threadIbcntl ? library_.threadIbcntl() : *library_.ibcntl; }

    std::string loaded() { return library_.handle ? "" : load(path_, library_); }

    std::string boardText() const { return name_.empty() ? "board " + std::to_string(index_) : "board '" + name_ + "'"; }

    Outcome failure(const std::string& why) {
        reportTrouble(board_, "linux-gpib: " + why);
        return Outcome::failed;
    }

    // Said once; the board stays closed for the run.
    Outcome failOpen(const std::string& why) {
        openFailed_ = true;
        return failure(why);
    }

    // Why ibfind found no board: the configuration, the name, then the device file.
    std::string findTrouble() {
        const std::string what = "cannot open " + boardText() + ": ";
        GpibConf conf = readGpibConf(gpibConfPath());
        if (conf.systemError)
            return what + "no board configuration, " + conf.error +
                   " (linux-gpib's gpib.conf names the boards; IB_CONFIG names another file)";
        if (!conf.error.empty()) return what + conf.error + ", which the library cannot read";
        const GpibConfBoard* found = nullptr;
        for (const GpibConfBoard& board : conf.boards)
            if (board.name == name_) found = &board;
        if (!found)
            return what + "no board of that name in " + conf.path + "; " + boardNames(conf) +
                   " (or give the board's index: linux-gpib:0)";
        // Older libraries do not pass the reason of a failed ibfind on.
        int error = library_.threadIbcntl && lastError() == errorSystem ? int(lastCount()) : 0;
        const std::string device = gpibDeviceFile(found->minor);
        if (!error) error = probeDevice(device);
        return what + (error ? deviceTrouble(device, error) : device + ": the library gives no reason");
    }

    // Why the board by index did not open; `error` the errno the library gave, or 0.
    std::string indexTrouble(int error) {
        const std::string what = "cannot open " + boardText() + ": ";
        const std::string device = gpibDeviceFile(index_);
        if (!error) {
            GpibConf conf = readGpibConf(gpibConfPath());
            if (!conf.error.empty()) return what + conf.error + " (linux-gpib reads its boards' settings there)";
            error = probeDevice(device);
        }
        return what + (error ? deviceTrouble(device, error) : device + ": the library gives no reason");
    }

    Outcome outcomeOf(const char* name, int status) {
        if (!(status & statusError)) return Outcome::done;
        int error = lastError();
        if ((status & statusTimeout) || error == errorAborted) return Outcome::timeout;
        if (error == errorNoListener) return Outcome::noListener;
        if (error == errorNotAddressed) return Outcome::notAddressed;
        // The operating system's errno stands where the count would.
        if (error == errorSystem) return failure(std::string(name) + " failed: " + systemText(int(lastCount())));
        return failure(std::string(name) + " failed, iberr " + std::to_string(error));
    }

    Transfer transferred(const char* name, int status, DWORD asked) {
        Outcome outcome = outcomeOf(name, status);
        // A failure of the system moved nothing that can be counted: ibcntl is errno.
        if ((status & statusError) && lastError() == errorSystem) return {outcome};
        // No more than was asked for: the caller's buffer holds no more.
        DWORD count = DWORD(std::clamp(lastCount(), 0L, long(asked)));
        return {outcome, count, (status & statusEnd) != 0};
    }

    // The entry is passed as a pointer to member because library_ may be empty until open() has
    // run; a function pointer taken by the caller beforehand would be null.
    Outcome setting(const char* name, SettingEntry* Library::*entry, int value) {
        if (open() != Outcome::done) return Outcome::failed;
        return outcomeOf(name, (library_.*entry)(descriptor_, value));
    }

    // An empty `applied` equals no value, so the first use is sent. A failed call leaves `applied`
    // as it was, and the next transfer tries the setting again.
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
    std::string name_;
    int index_;
    std::string path_;
    Library library_;
    int descriptor_ = -1;
    bool openFailed_ = false;
    // What the board was last set to; nothing until this backend sets it.
    std::optional<int> timeoutCode_;
    // An int rather than a bool, since setOnce() compares it with the value handed to the library:
    // true becomes 1.
    std::optional<int> endOnWrite_;
};

std::string parseSetup(const Options& options, Setup& setup) {
    for (const Option& option : options) {
        if (option.key != "board" && option.key != "library")
            return "unknown option '" + option.key + "' for linux-gpib";
        if (option.value.empty()) return option.key + "= needs a value";
        if (option.key == "library") {
            setup.library = option.value;
            continue;
        }
        // A board of digits alone is an index.
        const std::string& value = option.value;
        if (value.find_first_not_of("0123456789") != std::string::npos) {
            setup.name = value;
            setup.index.reset();
            continue;
        }
        int index = -1;
        std::from_chars(value.data(), value.data() + value.size(), index);
        if (index < 0 || index >= boardIndexes || value.size() > 2)
            return "board=" + value + " is no board index 0.." + std::to_string(boardIndexes - 1);
        setup.index = index;
        setup.name.clear();
    }
    return "";
}

std::unique_ptr<Backend> makeBackend(int board, const Setup& setup) {
    return std::make_unique<LinuxGpibBackend>(board, setup);
}

const BackendRegistration registration{
    {"linux-gpib", "board", [](std::string_view text) { return keyValueOptions(text, parseSetup, makeBackend); }}};

}  // namespace

}  // namespace gpib
