#include "safefile/temporary_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "safefile/temporaries.h"

namespace safe_file {

namespace {

constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view mark = ".k";
constexpr std::size_t shortestMarked = 5;
constexpr std::size_t longestName = 11;

// The check letters of a marked name: 2 for names of 5 and 6 bytes, 3 above.
std::size_t checkCount(std::size_t length) { return length < 7 ? 2 : 3; }

std::string checkLetters(std::string_view body, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the letters before the check
    for (char c : body) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    std::string check;
    for (std::size_t i = 0; i < count; ++i, hash /= letters.size()) check += letters[hash % letters.size()];
    return check;
}

// `count` random letters or digits.
std::string randomLetters(std::size_t count) {
    unsigned char random[longestName] = {};
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        static unsigned counter = 0;
        unsigned seed = unsigned(getpid()) * 2654435761u + ++counter * 40503u;
        for (auto& byte : random) byte = static_cast<unsigned char>(seed = seed * 1103515245u + 12345u);
    }
    std::string text;
    for (std::size_t i = 0; i < count && i < sizeof random; ++i) text += letters[random[i] % letters.size()];
    return text;
}

}  // namespace

std::string temporaryNameFor(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::size_t length = std::min(target.size() - folder.size(), longestName);
    if (length < 2) return folder + randomLetters(1);
    if (length < shortestMarked) return folder + "." + randomLetters(length - 1);
    std::string name = std::string(mark) + randomLetters(length - mark.size() - checkCount(length));
    return folder + name + checkLetters(name, checkCount(length));
}

bool isMarkedTemporary(const std::string& name) {
    if (name.size() < shortestMarked || name.size() > longestName || name.compare(0, mark.size(), mark) != 0)
        return false;
    if (!std::all_of(name.begin() + 2, name.end(), [](char c) { return letters.find(c) != letters.npos; }))
        return false;
    const std::size_t check = checkCount(name.size());
    return name.compare(name.size() - check, check, checkLetters(std::string_view(name).substr(0, name.size() - check), check)) == 0;
}

int lockOpenFile(int fd) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 0 : errno;
}

void sweepTemporaries(const std::string& folder) {
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (const dirent* entry = readdir(listing)) {
        const std::string path = prefix + entry->d_name;
        if (!isMarkedTemporary(entry->d_name) || isTracked(path)) continue;
        // Only a regular file of this user, opened as it was listed and not through a link.
        struct stat listed, opened;
        if (lstat(path.c_str(), &listed) != 0 || !S_ISREG(listed.st_mode) || listed.st_uid != geteuid()) continue;
        int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // Removed while locked and still under its name: a writer that created it
        // meanwhile finds it gone once it holds the lock, and takes another name.
        if (fstat(fd, &opened) == 0 && opened.st_dev == listed.st_dev && opened.st_ino == listed.st_ino &&
            lockOpenFile(fd) == 0 && lstat(path.c_str(), &listed) == 0 && opened.st_dev == listed.st_dev &&
            opened.st_ino == listed.st_ino)
            unlink(path.c_str());
        close(fd);
    }
    closedir(listing);
}

}  // namespace safe_file
