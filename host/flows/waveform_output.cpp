// What the flows do with a host waveform and the files around it.
#include "host/flows/waveform_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/flows/messages.h"
#include "host/driver.h"
#include "host/isf_save.h"
#include "safefile/safe_file.h"
#include "safefile/temporaries.h"
#include "text/safe_text.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/windows.h"

// The host's side of a waveform: 8-bit levels within -128..127 and the info
// record that gives them back their volts and seconds.
void describeForTheHost(HGLOBAL waveform, HGLOBAL result) {
    const void* fields = GlobalLock(result);
    const double xincr = acquisitionResult::sampleInterval.get(fields);
    const double fullScale = acquisitionResult::fullScale.get(fields);
    const double zero = acquisitionResult::zeroLevelValue.get(fields);
    GlobalUnlock(result);
    describeForTheHost(waveform, xincr, fullScale, zero);
}

void describeForTheHost(HGLOBAL waveform, double xincr, double fullScale, double zero) {
    void* record = GlobalLock(waveform);
    waveformRecord::levelFactor.set(record, 1.0);
    waveformRecord::upperLimit.set(record, 127);
    waveformRecord::lowerLimit.set(record, -128);
    LONG count = waveformRecord::sampleCount.get(record);
    LONG points = waveformRecord::envelope.get(record) ? count / 2 : count;
    void* info = GlobalLock(waveformRecord::infoHandle.get(record));
    waveformInfo::sampleInterval.set(info, xincr);
    waveformInfo::timePerDivision.set(info, xincr * 50);
    waveformInfo::verticalSpan.set(info, fullScale);
    waveformInfo::verticalOffset.set(info, zero);
    waveformInfo::firstMarker.set(info, 0);
    waveformInfo::secondMarker.set(info, points > 0 ? points - 1 : 0);
    GlobalUnlock(waveformRecord::infoHandle.get(record));
    GlobalUnlock(waveform);
}

namespace {

// A folder of this run's own for what passes through standard input and output,
// gone when the command ends, or when a signal ends it: the folder and each file
// named in it are tracked. Its name is short, since the driver takes paths of up
// to 127 bytes, $TMPDIR's included: a $TMPDIR too long for that is said.
class ScratchFolder {
public:
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
        for (int slot : slots_) safe_file::untrack(slot);
    }
    // "" after saying why there is none.
    std::string file(const std::string& name) {
        const std::string parent = temporaryFolder();
        std::string folder = path_.empty() ? parent + (parent == "/" ? "" : "/") + "kvx-XXXXXX" : path_;
        // The hidden file that a save writes beside this one has a name as long.
        if (folder.size() + 1 + name.size() >= OFS_MAXPATHNAME) {
            say("cannot make a scratch folder in " + text::shown(parent) +
                ": its files' paths would be longer than the 127 bytes the driver takes");
            return "";
        }
        if (path_.empty()) {
            if (!mkdtemp(folder.data())) {
                say("cannot make a scratch folder in " + text::shown(parent) + ": " + std::strerror(errno));
                return "";
            }
            path_ = folder;
            slots_.push_back(safe_file::trackTemporary(path_, true));
        }
        const std::string file = path_ + "/" + name;
        if (std::find(files_.begin(), files_.end(), file) == files_.end()) {
            files_.push_back(file);
            slots_.push_back(safe_file::trackTemporary(file, false));
        }
        return file;
    }

private:
    // $TMPDIR where it names a folder from the root, else /tmp.
    static std::string temporaryFolder() {
        const char* chosen = std::getenv("TMPDIR");
        std::string folder = chosen && chosen[0] == '/' ? chosen : "/tmp";
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }

    std::string path_;
    std::vector<std::string> files_;
    std::vector<int> slots_;
};

ScratchFolder scratch;

}  // namespace

std::string scratchFile(const std::string& name) { return scratch.file(name); }

std::string standardInputFile() {
    // Read once: before the run takes a --sim-state folder that the writer of the pipe may hold.
    static bool taken = false;
    static std::string kept;
    if (taken) return kept;
    taken = true;
    std::string bytes;
    char chunk[65536];
    size_t got;
    while (bytes.size() <= largestStreamed && (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
        bytes.append(chunk, got);
    if (std::ferror(stdin) || bytes.size() > largestStreamed) {
        say(std::string("standard input is ") +
            (std::ferror(stdin) ? "not readable" : "larger than any ISF waveform file"));
        return "";
    }
    const std::string file = scratchFile("input.isf");
    if (file.empty()) return "";
    if (std::string error = safe_file::writeFile(file, bytes); !error.empty()) {
        say(error);
        return "";
    }
    kept = file;
    return kept;
}

bool isStandardStream(const std::string& file) { return file == "-"; }

std::string whyUnreadable(const std::string& file) {
    struct stat status;
    if (stat(file.c_str(), &status) != 0)
        return errno == ENOENT ? "no such file" : errno == EACCES ? "permission denied" : std::strerror(errno);
    if (S_ISDIR(status.st_mode)) return "it is a folder, not a file";
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    if (access(file.c_str(), R_OK) != 0) return errno == EACCES ? "permission denied" : std::strerror(errno);
    return "";
}

bool outputsReplaceable(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (file.empty() || isStandardStream(file)) continue;
        std::string error = safe_file::checkReplaceable(file);
        if (error.empty()) continue;
        say(error);
        return false;
    }
    return true;
}

ReadWaveform readIsf(Session& session, const std::string& file) {
    ReadWaveform read;
    if (std::string why = isStandardStream(file) ? "" : whyUnreadable(file); !why.empty()) {
        say("cannot read " + text::shown(file) + ": " + why);
        return read;
    }
    const std::string readFrom = isStandardStream(file) ? standardInputFile() : file;
    if (readFrom.empty()) return read;
    auto* readAsIsf = driverExport(session.driver, exports::doTheReadAsIsf);
    HGLOBAL path = textBlock(readFrom);
    if (!readAsIsf || !path) {
        say("this driver cannot read ISF files");
    } else if ((read.result = readAsIsf(session.window, session.driver, 0, 0, 0, 0, path, session.services))) {
        read.waveform = acquisitionResult::newWaveform.get(GlobalLock(read.result));
        GlobalUnlock(read.result);
        describeForTheHost(read.waveform, read.result);
    } else {
        say((isStandardStream(file) ? std::string("standard input") : text::shown(file)) +
            " is not an ISF waveform file that the driver can read");
    }
    GlobalFree(path);
    return read;
}
