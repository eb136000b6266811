#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "safefile/safe_file.h"
#include "safefile/temporary_names.h"
#include "text/safe_text.h"

namespace safe_file {

namespace {

constexpr const char* lockName = ".lock";

// The locks' descriptors of this process, closed in a child at fork(): the lock
// belongs to the open file, which the child would share and keep after its parent
// ended. (exec closes them anyway.)
std::atomic<int> heldLocks[16];

void closeLocksInChild() {
    for (auto& held : heldLocks) {
        int fd = held.exchange(-1);
        if (fd >= 0) close(fd);
    }
}

void hold(int fd) {
    static const bool registered = [] {
        for (auto& held : heldLocks) held = -1;
        return pthread_atfork(nullptr, nullptr, closeLocksInChild) == 0;
    }();
    (void)registered;
    for (auto& held : heldLocks) {
        int expected = -1;
        if (held.compare_exchange_strong(expected, fd)) return;
    }
}

void release(int fd) {
    for (auto& held : heldLocks) {
        int expected = fd;
        if (held.compare_exchange_strong(expected, -1)) return;
    }
}

std::string failed(const std::string& folder, int error) {
    return "cannot lock " + text::shown(folder) + ": " + std::strerror(error);
}

}  // namespace

FolderLock::~FolderLock() { unlock(); }

// A lock on a file of the folder opened for writing, as NFS's locks need, and taken
// by the open file (fcntl OFD): a second lock of the same folder waits, in this
// process too.
std::string FolderLock::lock(const std::string& folder, double waitSeconds,
                             void (*waiting)(const std::string& folder)) {
    unlock();
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) return failed(folder, errno);
    if (!S_ISDIR(status.st_mode)) return failed(folder, ENOTDIR);
    const std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + lockName;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return failed(folder, errno);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return "cannot lock " + text::shown(folder) + ": its " + lockName + " is not a regular file";
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    bool said = false;
    for (int error; (error = lockOpenFile(fd)) != 0;) {
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EACCES) {
            close(fd);
            return failed(folder, error);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            char waited[32];
            std::snprintf(waited, sizeof waited, "%g", waitSeconds);
            return "another run still uses " + text::shown(folder) + " after " + waited +
                   " s of waiting; try again when it has ended";
        }
        if (!said && waiting) waiting(folder);
        said = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hold(fd);
    fd_ = fd;
    owner_ = getpid();
    return "";
}

bool FolderLock::locked() const { return fd_ >= 0 && owner_ == getpid(); }

void FolderLock::unlock() {
    if (locked()) {
        release(fd_);
        close(fd_);  // releases the lock
    }
    fd_ = -1;  // in a fork child, closed at the fork already
}

}  // namespace safe_file
