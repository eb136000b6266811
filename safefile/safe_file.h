// Files that come from outside or that hold a user's work: written aside and renamed
// over the target only once complete, read only when they are regular files of a
// bounded size; the names in their messages shown as text/safe_text.h shows them.
//
// Every routine returns "" or what went wrong, naming the file:
//   "cannot write out.csv: No space left on device"
// The kvx command, the Python module, the GPIB configuration and the simulated
// scope's state folder all go through these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace safe_file {

// "" when a file may be written at `path`: nothing is there, or a regular file that
// the user may write is. A folder, a device, a FIFO, a socket or a symbolic link is
// refused, and so are a read-only file and a path whose folder does not exist.
std::string checkReplaceable(const std::string& path);

// A file written aside of its target: a fresh temporary file in the target's folder,
// created exclusively and never through a link, that becomes the target only on
// commit(). Until then the target is untouched; a FileAside that is not committed
// removes its temporary file when it ends, and removeTemporaries() (temporaries.h)
// removes it when a signal ends the process. The temporary file is locked while it
// lives; open() first removes the ones of its folder that a killed run left (no
// lock holds them).
class FileAside {
public:
    FileAside() = default;
    FileAside(const FileAside&) = delete;
    FileAside& operator=(const FileAside&) = delete;
    ~FileAside();

    // Checks the target (checkReplaceable) and creates the temporary file, with the
    // permissions of the file it replaces (0666 less the umask for a new one).
    std::string open(const std::string& target);
    // Writes all of `bytes` to the temporary file (only after open()).
    std::string write(std::string_view bytes);
    // Puts what was written on the disk, so that a later commit() only renames:
    // several files can be made ready before any of them replaces its target.
    std::string flush();
    // Flushes the temporary file to the disk, checks that it is still the file
    // created by open() (someone else may have written it under its name, as the
    // driver does), and renames it over the target.
    std::string commit();
    // Removes the temporary file if it is still the one created; the target stays.
    void discard();

    // The temporary file's name, for a writer that opens it by name (the driver's
    // DOTHESAVEASISF); it may truncate and rewrite it, or delete it.
    const std::string& temporaryName() const { return temporary_; }
    const std::string& target() const { return target_; }

private:
    void closeTemporary();  // closed and no longer tracked, once renamed or removed

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;  // of trackTemporary()
    bool writeFailed_ = false;
    bool flushed_ = false;
};

// The whole of `bytes` written aside and renamed over `target`.
std::string writeFile(const std::string& target, std::string_view bytes);

// A file that is no longer wanted removed ("" also when it was not there).
std::string removeFile(const std::string& path);

// The folder made if it is not there (its parents as mkdir -p makes them), itself
// private to the user (0700); an existing folder keeps its permissions.
std::string makePrivateFolder(const std::string& folder);

// An advisory lock on a folder (on its file .lock, which it makes), for a
// read-modify-write of the files in it or for the whole run of what keeps its state
// there; released when it ends, and never held by a child of fork() or exec().
// Another holder, in this process or another, is waited for up to `waitSeconds`,
// after calling `waiting` once (to say so); then the lock fails with a message
// naming the folder.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    std::string lock(const std::string& folder, double waitSeconds, void (*waiting)(const std::string& folder));
    void unlock();
    bool locked() const;

private:
    int fd_ = -1;
    int owner_ = 0;  // the process that took it: a fork child holds nothing
};

// A file read whole. `found` is false (and error "") when there is no file at the
// path; a file that is there but cannot be read, is not a regular file (a FIFO, a
// device, a folder) or holds more than `limit` bytes is an error.
struct ReadResult {
    bool found = false;
    std::string text;
    std::string error;
};
ReadResult readFile(const std::string& path, std::size_t limit);

// The text cut into lines (without their '\n'); a line longer than `longest` bytes
// is an error naming `name` and the line's number.
std::string splitLines(const std::string& name, const std::string& text, std::size_t longest,
                       std::vector<std::string>& lines);

}  // namespace safe_file
