#include "win16/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "win16/misuse.h"

using win16::recordMisuse;

namespace {

// HFILE values are DOS-like: 0..4 are the standard devices, files start at 5, and
// the lowest free value is handed out again after a close.
constexpr HFILE firstFile = 5;
// With files starting at 5, the highest value handed out is 5 + 254 = 259.
constexpr std::size_t maxOpenFiles = 255;

// What the platform's file cache holds of a file read in small pieces: the bytes
// read ahead of the file's position, so that a driver's reads of a few hundred
// bytes cost a copy, not a call of the system each.
constexpr std::size_t readAheadBytes = 64 * 1024;
struct ReadAhead {
    std::vector<char> bytes;
    std::size_t next = 0, end = 0;  // the unread bytes are [next, end)
    std::size_t held() const { return end - next; }
};

struct Files {
    std::mutex mutex;
    std::vector<int> fds;  // index = HFILE - firstFile; -1 = free
    std::vector<ReadAhead> ahead;  // of each file, by the same index
    // Unset means no limit; 0 means that the disk is already full. The budget is shared by all
    // files.
    std::optional<std::size_t> writeBudget;
    bool readsFail = false;
    std::vector<UINT> writes;
};

Files& files() {
    static Files instance;
    return instance;
}

// The descriptor behind `file`, or -1 after recording that it has none.
int findFile(Files& f, HFILE file, const char* caller) {
    // A value below firstFile wraps to a huge index here, so the range test comes before the table
    // is touched. The caller must hold the mutex.
    std::size_t index = std::size_t(file - firstFile);
    if (file >= firstFile && index < f.fds.size() && f.fds[index] >= 0) return f.fds[index];
    recordMisuse(std::string(caller) + ": no open file " + std::to_string(file));
    return -1;
}

// The platform's error number for a failed call of the system on `path`.
WORD errorCode(int error, const std::string& path) {
    switch (error) {
    case ENOENT: {
        // ENOENT does not tell a missing file from a missing folder, so the folder is probed. For
        // "/a/b.txt" that is "/a"; for "/b.txt" the slash is at 0, and the minimum length of 1
        // keeps "/" rather than an empty name.
        std::string folder = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
        return access(folder.c_str(), F_OK) == 0 ? OF_ERROR_FILE_NOT_FOUND : OF_ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return OF_ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return OF_ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case ELOOP:
    case EISDIR:
    case EROFS: return OF_ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return OF_ERROR_INVALID_NAME;
    default: return OF_ERROR_GENERAL_FAILURE;
    }
}

HFILE refuse(OFSTRUCT* fileStruct, WORD code) {
    fileStruct->nErrCode = code;
    return HFILE_ERROR;
}

// The name made absolute against the working folder, "." and ".." resolved as
// text; nullopt when the working folder cannot be read.
std::optional<std::string> fullPath(const std::string& name) {
    std::string joined = name;
    // front() needs a non-empty name, which parseName ensures before it calls this.
    if (name.front() != '/') {
        char folder[4096];
        if (!getcwd(folder, sizeof folder)) return std::nullopt;
        joined = std::string(folder) + "/" + name;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = std::min(joined.find('/', start), joined.size());
        std::string part = joined.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root is dropped: "/w/../../x" removes "w", ignores the second ".." and
            // ends as "/x".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string path;
    for (auto& part : parts) path += "/" + part;
    return path.empty() ? "/" : path;
}

// Fills the structure with the full path of the name and returns 0, or returns the
// error number of its refusal.
WORD parseName(LPCSTR fileName, OFSTRUCT* fileStruct) {
    std::memset(fileStruct, 0, sizeof *fileStruct);
    fileStruct->cBytes = sizeof(OFSTRUCT);
    fileStruct->fFixedDisk = 1;
    std::string name = fileName;
    bool control = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (name.empty() || control || name.back() == '/') return OF_ERROR_INVALID_NAME;
    auto path = fullPath(name);
    if (!path) return OF_ERROR_PATH_NOT_FOUND;
    // A path of 127 bytes still fits, as the NUL takes the last byte of the 128.
    if (path->size() >= OFS_MAXPATHNAME) return OF_ERROR_INVALID_NAME;
    std::memcpy(fileStruct->szPathName, path->c_str(), path->size() + 1);
    return 0;
}

int openFlags(UINT style) {
    int access;
    switch (style & 0x3) {
    case OF_WRITE: access = O_WRONLY; break;
    case OF_READWRITE: access = O_RDWR; break;
    // OF_CREATE without an access mode opens for reading and writing, so that the new file can be
    // filled through the same handle.
    default: access = (style & OF_CREATE) ? O_RDWR : O_RDONLY; break;
    }
    if (style & OF_CREATE) access |= O_CREAT | O_TRUNC;
    // The platform knows no links: what it writes is the file named, never a link's target.
    if ((access & O_ACCMODE) != O_RDONLY) access |= O_NOFOLLOW;
    return access | O_CLOEXEC;
}

}  // namespace

HFILE OpenFile(LPCSTR fileName, OFSTRUCT* fileStruct, UINT style) {
    if (!fileStruct || !fileName) {
        recordMisuse("OpenFile: no file name or no file structure");
        return HFILE_ERROR;
    }
    if (WORD code = parseName(fileName, fileStruct)) return refuse(fileStruct, code);
    if (style & OF_PARSE) return 0;
    const char* path = fileStruct->szPathName;
    if (style & OF_DELETE) {
        if (unlink(path) != 0) return refuse(fileStruct, errorCode(errno, path));
        return 1;
    }

    Files& f = files();
    std::lock_guard lock(f.mutex);
    auto freeSlot = std::find(f.fds.begin(), f.fds.end(), -1);
    if (freeSlot == f.fds.end() && f.fds.size() == maxOpenFiles)
        return refuse(fileStruct, OF_ERROR_TOO_MANY_OPEN_FILES);
    int fd = open(path, openFlags(style), 0644);
    if (fd < 0) return refuse(fileStruct, errorCode(errno, path));
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return refuse(fileStruct, OF_ERROR_ACCESS_DENIED);
    }
    std::size_t index = std::size_t(freeSlot - f.fds.begin());
    if (freeSlot == f.fds.end()) {
        f.fds.push_back(fd);
        f.ahead.emplace_back();
    } else {
        *freeSlot = fd;
    }
    return HFILE(firstFile + index);
}

namespace {

// One call of the system for up to `count` bytes: their number, 0 at the end, -1 on failure.
ssize_t readOnce(int fd, char* into, std::size_t count) {
    while (true) {
        const ssize_t got = read(fd, into, count);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// The bytes read ahead are forgotten, the file's position put back where its reader is:
// before a write or a move of the position.
void dropReadAhead(Files& f, HFILE file, int fd) {
    ReadAhead& ahead = f.ahead[std::size_t(file - firstFile)];
    if (ahead.held() > 0) lseek(fd, -off_t(ahead.held()), SEEK_CUR);
    ahead.next = ahead.end = 0;
}

}  // namespace

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
    Files& f = files();
    std::lock_guard lock(f.mutex);
    int fd = findFile(f, file, "_lread");
    if (fd < 0 || f.readsFail) return LREAD_ERROR;
    ReadAhead& ahead = f.ahead[std::size_t(file - firstFile)];
    auto* bytes = static_cast<char*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (ahead.held() > 0) {
            const std::size_t taken = std::min<std::size_t>(ahead.held(), count - done);
            std::memcpy(bytes + done, ahead.bytes.data() + ahead.next, taken);
            ahead.next += taken;
            done = UINT(done + taken);
            continue;
        }
        // A large read goes straight into the caller's buffer; a small one fills the cache.
        const bool straight = std::size_t(count - done) >= readAheadBytes / 2;
        if (!straight && ahead.bytes.empty()) ahead.bytes.resize(readAheadBytes);
        const ssize_t got = straight ? readOnce(fd, bytes + done, count - done)
                                     : readOnce(fd, ahead.bytes.data(), ahead.bytes.size());
        if (got < 0) return done > 0 ? done : LREAD_ERROR;
        if (got == 0) break;
        if (straight) {
            done = UINT(done + got);
        } else {
            ahead.next = 0;
            ahead.end = std::size_t(got);
        }
    }
    return done;
}

// A count of 0 writes nothing (the platform would cut the file at the position).
UINT _lwrite(HFILE file, const void* buffer, UINT count) {
    Files& f = files();
    std::lock_guard lock(f.mutex);
    int fd = findFile(f, file, "_lwrite");
    if (fd < 0) return LREAD_ERROR;
    dropReadAhead(f, file, fd);
    f.writes.push_back(count);
    UINT wanted = f.writeBudget ? UINT(std::min<std::size_t>(count, *f.writeBudget)) : count;
    auto* bytes = static_cast<const char*>(buffer);
    UINT done = 0;
    while (done < wanted) {
        ssize_t put = write(fd, bytes + done, wanted - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != ENOSPC && done == 0) return LREAD_ERROR;
        if (put <= 0) break;  // a full disk writes short
        done = UINT(done + put);
    }
    if (f.writeBudget) *f.writeBudget -= done;
    return done;
}

HFILE _lclose(HFILE file) {
    Files& f = files();
    std::lock_guard lock(f.mutex);
    int fd = findFile(f, file, "_lclose");
    if (fd < 0) return HFILE_ERROR;
    close(fd);
    f.fds[std::size_t(file - firstFile)] = -1;
    f.ahead[std::size_t(file - firstFile)] = ReadAhead();
    return 0;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    Files& f = files();
    std::lock_guard lock(f.mutex);
    int fd = findFile(f, file, "_llseek");
    if (fd < 0 || origin < 0 || origin > 2) return HFILE_ERROR;
    dropReadAhead(f, file, fd);
    const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const off_t position = lseek(fd, off_t(offset), whence[origin]);
    if (position < 0 || position > 0x7FFFFFFF) return HFILE_ERROR;
    return LONG(position);
}

namespace win16 {

void setDiskFullAfter(std::size_t bytes) {
    Files& f = files();
    std::lock_guard lock(f.mutex);
    f.writeBudget = bytes;
}

void setReadsFail(bool fail) {
    Files& f = files();
    std::lock_guard lock(f.mutex);
    f.readsFail = fail;
}

// Open files stay open; only the switches and the record are reset.
void clearFileFaults() {
    Files& f = files();
    std::lock_guard lock(f.mutex);
    f.writeBudget.reset();
    f.readsFail = false;
    f.writes.clear();
}

std::vector<UINT> writeRecord() {
    Files& f = files();
    std::lock_guard lock(f.mutex);
    return f.writes;
}

std::size_t openFileCount() {
    Files& f = files();
    std::lock_guard lock(f.mutex);
    // Closed slots stay in the table as -1, so its size would count too many.
    return std::size_t(std::count_if(f.fds.begin(), f.fds.end(), [](int fd) { return fd >= 0; }));
}

}  // namespace win16
