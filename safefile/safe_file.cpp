/*
 * Writes files by filling a locked temporary beside the target and renaming it over the target,
 * and reads regular files up to a size limit. A FileAside goes through open(), any number of
 * write() calls, an optional flush() and then commit(); its descriptor, temporary name and
 * tracking slot are set together by open() and reset together by closeTemporary(). A failed
 * commit() or the destructor goes through discard(), which leaves the target as it was. The target
 * is checked in open() and again just before the rename, since it can change in between. Errors
 * travel as message strings, with "" for success.
 */
#include "safefile/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "safefile/steps.h"
#include "safefile/temporaries.h"
#include "safefile/temporary_names.h"
#include "text/safe_text.h"

namespace safe_file {

namespace {

std::string failure(const char* doing, const std::string& path, int error) {
    return std::string("cannot ") + doing + " " + text::shown(path) + ": " + std::strerror(error);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISREG(mode)) return "a file";
    return "not a regular file";
}

// The folder part of a path with its '/', "" for a name in the working folder.
std::string folderPart(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// True when the name still leads to the opened file. Device and inode together identify a file,
// and the open descriptor keeps its inode number from being reused. lstat() does not follow a
// symbolic link put at the name, so such a link counts as a different file.
bool sameFile(int fd, const std::string& path) {
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void syncFolder(const std::string& folder) {
    // An empty folder part means the working folder. Failures here are ignored: the rename has
    // already happened, and reporting an error would wrongly tell the caller that the target is
    // unchanged.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

std::string checkReplaceable(const std::string& path) {
    if (path.empty()) return "cannot write a file without a name";
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) return failure("write", path, errno);
        // Nothing there: said before anything is done when its folder is missing too.
        const size_t slash = path.rfind('/');
        // "out.csv" gives ".", "/out.csv" gives "/" and "a/out.csv" gives "a".
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (stat(folder.c_str(), &status) != 0 && errno == ENOENT)
            return "cannot write " + text::shown(path) + ": there is no folder " + text::shown(folder);
        return "";
    }
    // A file that may not be written stays, as it would under a write in place: a
    // rename would replace even a file its owner made read-only. A file without any
    // write permission stays for the superuser too, whom access() lets write all.
    if (S_ISREG(status.st_mode)) {
        // AT_EACCESS asks for the effective user, whose rights a real write would use; plain
        // access() asks for the real user.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return failure("write", path, errno);
        return (status.st_mode & 0222) != 0 ? "" : failure("write", path, EACCES);
    }
    return "will not write " + text::shown(path) + ": it is " + kindOf(status.st_mode) + ", not a regular file";
}

FileAside::~FileAside() { discard(); }

std::string FileAside::open(const std::string& target) {
    // An object can be opened again: a temporary still pending from an earlier open() is dropped
    // first.
    discard();
    if (std::string error = checkReplaceable(target); !error.empty()) return error;
    struct stat existing;
    bool replaces = lstat(target.c_str(), &existing) == 0;
    const std::string folder = folderPart(target);
    sweepTemporaries(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryNameFor(target);
        // A one-letter name's temporary is one letter too: never the target's own.
        if (name == target) continue;
        // A replacement starts as 0600, so its contents are not readable by others before the
        // target's own permissions are set below. O_EXCL makes an existing name fail with EEXIST,
        // which leads to another attempt.
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replaces ? 0600 : 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return failure("write", target, errno);
        // Locked for as long as it lives, so that no other run's sweep takes it (where
        // the file system has no locks it goes unlocked); a sweep that took it between
        // the creation and the lock has it, or has removed it: another name then.
        int locking = lockOpenFile(fd);
        if (locking == EAGAIN || locking == EACCES || !sameFile(fd, name)) {
            close(fd);
            continue;
        }
        // fchmod() is not subject to the umask, unlike the mode given to open(). The mask drops
        // the file type bits: 0100644 becomes 0644.
        if (replaces) fchmod(fd, existing.st_mode & 07777);
        target_ = target;
        temporary_ = name;
        fd_ = fd;
        slot_ = trackTemporary(name, false);
        writeFailed_ = false;
        flushed_ = false;
        return "";
    }
    return "cannot write " + text::shown(target) + ": no free temporary name in its folder";
}

std::string FileAside::write(std::string_view bytes) {
    if (fd_ < 0) return "cannot write " + text::shown(target_) + ": not open";
    while (!bytes.empty()) {
        ssize_t put = ::write(fd_, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        flushed_ = false;
        if (put <= 0) {
            // Stays set until the next open(), so that flush() and commit() refuse a file with a
            // missing piece even if the caller ignored this error.
            writeFailed_ = true;
            return failure("write", target_, put < 0 ? errno : ENOSPC);
        }
        // A write may take only part of the bytes: if 4 of 10 are taken, the loop goes on with the
        // remaining 6.
        bytes.remove_prefix(std::size_t(put));
    }
    return "";
}

std::string FileAside::flush() {
    if (fd_ < 0 || writeFailed_) return "cannot write " + text::shown(target_) + ": the writing failed";
    // EINVAL means that this kind of file cannot be synced, which is not a loss of data. After an
    // earlier flush() with no write since, the sync is skipped.
    if (!flushed_ && fsync(fd_) != 0 && errno != EINVAL) {
        writeFailed_ = true;
        return failure("write", target_, errno);
    }
    flushed_ = true;
    return "";
}

std::string FileAside::commit() {
    std::string error = flush();
    if (error.empty() && !sameFile(fd_, temporary_))
        error = "cannot write " + text::shown(target_) + ": its temporary file " + text::shown(temporary_) + " was replaced";
    if (error.empty()) error = checkReplaceable(target_);  // the target may have changed kind meanwhile
    if (error.empty()) {
        stepPoint();
        if (rename(temporary_.c_str(), target_.c_str()) != 0) error = failure("write", target_, errno);
        else stepPoint();
    }
    // The message is complete before discard() runs, since that clears the temporary name used in
    // it.
    if (!error.empty()) {
        discard();
        return error;
    }
    closeTemporary();  // after the rename: until then a signal still removes the temporary file
    syncFolder(folderPart(target_));
    return "";
}

void FileAside::discard() {
    if (fd_ < 0) return;
    // Checked before unlinking, because a file that someone else has since put under this name
    // must not be removed.
    if (sameFile(fd_, temporary_)) unlink(temporary_.c_str());
    closeTemporary();
}

// Leaves target_ alone: commit() still needs it afterwards to sync the folder. With fd_ at -1, a
// later discard() or the destructor does nothing.
void FileAside::closeTemporary() {
    close(fd_);
    fd_ = -1;
    untrack(slot_);
    slot_ = -1;
    temporary_.clear();
}

std::string writeFile(const std::string& target, std::string_view bytes) {
    FileAside file;
    std::string error = file.open(target);
    // The first error skips the remaining steps, and the destructor of `file` then removes the
    // temporary.
    if (error.empty()) error = file.write(bytes);
    if (error.empty()) error = file.commit();
    return error;
}

std::string removeFile(const std::string& path) {
    stepPoint();
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return failure("remove", path, errno);
    stepPoint();
    return "";
}

namespace {

// mkdir -p, the last folder with `mode` (less the umask).
std::string makeFolder(const std::string& folder, mode_t mode) {
    struct stat status;
    if (stat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return "";
        return "cannot use " + text::shown(folder) + " as a folder: it is " + kindOf(status.st_mode);
    }
    // For "a/b/c" the parent is "a/b", then "a", whose own parent is "" and ends the recursion.
    // Parents get 0777 less the umask; `mode` applies to the last folder alone.
    std::string parent = folderPart(folder);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (!parent.empty() && parent != "/")
        if (std::string error = makeFolder(parent, 0777); !error.empty()) return error;
    // EEXIST is accepted because another process may make the folder between the stat() and this
    // call.
    if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return failure("create", folder, errno);
    return "";
}

}  // namespace

std::string makePrivateFolder(const std::string& folder) {
    // Without the trimming, "a/b/" would have "a/b" as its parent, which would be created with
    // 0777 before the private mode could apply.
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return makeFolder(name, 0700);
}

ReadResult readFile(const std::string& path, std::size_t limit) {
    ReadResult result;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            // Something may be there that cannot be examined, so it is not reported as absent;
            // only ENOENT leaves `found` false.
            result.found = true;
            result.error = failure("read", path, errno);
        }
        return result;
    }
    result.found = true;
    if (!S_ISREG(status.st_mode)) {
        result.error = "will not read " + text::shown(path) + ": it is " + kindOf(status.st_mode) + ", not a regular file";
        return result;
    }
    // The path may have become a FIFO since the stat(); O_NONBLOCK keeps the open from waiting for
    // a writer, and the fstat() below then refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.error = failure("read", path, errno);
        return result;
    }
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        result.error = "will not read " + text::shown(path) + ": not a regular file";
        return result;
    }
    std::string text;
    char chunk[65536];
    while (true) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result.error = failure("read", path, errno);
            break;
        }
        if (got == 0) break;
        // Tested before appending, so the text never outgrows the limit; a file of exactly `limit`
        // bytes is accepted.
        if (text.size() + std::size_t(got) > limit) {
            result.error = "will not read " + text::shown(path) + ": it is larger than " + std::to_string(limit) + " bytes";
            break;
        }
        text.append(chunk, std::size_t(got));
    }
    close(fd);
    // A read that fails midway hands over no partial text.
    if (result.error.empty()) result.text = std::move(text);
    return result;
}

std::string splitLines(const std::string& name, const std::string& text, std::size_t longest,
                       std::vector<std::string>& lines) {
    lines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end - start > longest) {
            std::size_t number = lines.size() + 1;
            lines.clear();
            return text::shown(name) + " line " + std::to_string(number) + ": longer than " + std::to_string(longest) +
                   " bytes";
        }
        lines.emplace_back(text, start, end - start);
        // Steps over the '\n'. "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a", with no
        // empty line after the final '\n'.
        start = end + 1;
    }
    return "";
}

}  // namespace safe_file
