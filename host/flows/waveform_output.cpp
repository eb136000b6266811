// What the flows do with a host waveform and the files around it.
#include "host/flows/waveform_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/driver.h"
#include "host/files/csv_file.h"
#include "host/files/hdf5_file.h"
#include "host/files/isf_file.h"
#include "host/files/mat_file.h"
#include "host/scale_choice.h"
#include "host/waveform_view.h"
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

std::string waveformFileKind(const std::string& file) {
    const std::size_t dot = file.rfind('.');
    std::string ending = dot == std::string::npos ? "" : file.substr(dot + 1);
    for (char& c : ending) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ending == "csv" || ending == "mat") return ending;
    if (ending == "h5" || ending == "hdf5") return "hdf5";
    return "isf";
}

namespace {

// The largest table read: a CSV line a point, of ten million points and more.
constexpr size_t largestTable = size_t(2) << 30;

std::string shownName(const std::string& file) {
    return isStandardStream(file) ? std::string("standard input") : text::shown(file);
}

// A host waveform of the series' volts as the scope keeps them, with a result record
// of its scaling; false after saying why not.
bool hostWaveformOf(const wavefile::Series& series, const std::string& name, ReadWaveform& read) {
    std::vector<double> volts = series.volts;
    volts.insert(volts.end(), series.lower.begin(), series.lower.end());
    ScaleChoice choice;
    if (std::string error = chooseScale(volts.data(), volts.size(), 0, choice); !error.empty()) {
        say(shownName(name) + ": " + error);
        return false;
    }
    // Named by the file's own name, as the host names a file the driver reads.
    HGLOBAL waveform = newWaveform(name.substr(name.rfind('/') + 1));
    HGLOBAL result = GlobalAlloc(GHND, acquisitionResult::size);
    if (!waveform || !result || !setSamples(waveform, std::vector<LONG>(choice.levels.begin(), choice.levels.end()),
                                            series.envelope())) {
        if (waveform) freeWaveform(waveform);
        GlobalFree(result);
        say("out of memory for " + shownName(name));
        return false;
    }
    void* fields = GlobalLock(result);
    acquisitionResult::newWaveform.set(fields, waveform);
    acquisitionResult::sampleInterval.set(fields, series.axis.xincr);
    acquisitionResult::fullScale.set(fields, 254 * choice.voltsPerLevel);
    acquisitionResult::zeroLevelValue.set(fields, choice.zeroLevelValue);
    const auto [low, high] = std::minmax_element(choice.levels.begin(), choice.levels.end());
    acquisitionResult::levelRange.set(fields, WORD(*high - *low));
    acquisitionResult::levelRangeScale.set(fields, (*high - *low) * choice.voltsPerLevel);
    GlobalUnlock(result);
    describeForTheHost(waveform, result);
    read.waveform = waveform;
    read.result = result;
    const int kept = *high - *low + 1;
    read.keptLevels = "the scope keeps 1-byte levels: " + std::to_string(kept) + (kept == 1 ? " level of " : " levels of ") +
                      engineering(choice.voltsPerLevel, "V") + (kept == 1 ? " holds" : " hold") + " the waveform";
    return true;
}

// A CSV, MATLAB or HDF5 file into its series; false after saying why not.
bool readSeriesFile(const std::string& file, const std::string& kind, wavefile::Series& series) {
    std::string error;
    if (kind == "csv") {
        safe_file::ReadResult table = safe_file::readFile(file, largestTable);
        error = !table.error.empty() ? table.error : wavefile::readCsv(table.text, series);
    } else {
        error = kind == "mat" ? wavefile::readMat(file, series) : wavefile::readHdf5(file, series);
    }
    if (error.empty()) return true;
    say(text::shown(file) + " is not a waveform file that kvx can read: " + error);
    return false;
}

// The platform's file calls take no name with a control byte and no full path beyond
// 127 bytes; the driver reads such a file through a link in the scratch folder, named
// as the file is (the waveform takes its name), "" after saying why there is none.
std::string nameTheDriverTakes(const std::string& file) {
    OFSTRUCT parsed;
    if (OpenFile(file.c_str(), &parsed, OF_PARSE) != HFILE_ERROR) return file;
    std::string name = file.substr(file.rfind('/') + 1).substr(0, 64);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    const std::string link = scratchFile(name);
    if (link.empty()) return "";
    std::error_code error;
    std::filesystem::remove(link, error);
    std::filesystem::create_symlink(std::filesystem::absolute(file, error), link, error);
    if (!error) return link;
    say("cannot read " + text::shown(file) + ": no link to it in the scratch folder: " + error.message());
    return "";
}

// DOTHEREADASISF of the file; false when the driver did not read it.
bool readByDriver(Session& session, const std::string& file, ReadWaveform& read) {
    const std::string readFrom = nameTheDriverTakes(file);
    if (readFrom.empty()) return false;
    auto* readAsIsf = driverExport(session.driver, exports::doTheReadAsIsf);
    HGLOBAL path = textBlock(readFrom);
    if (readAsIsf && path) read.result = readAsIsf(session.window, session.driver, 0, 0, 0, 0, path, session.services);
    GlobalFree(path);
    if (!read.result) return false;
    read.waveform = acquisitionResult::newWaveform.get(GlobalLock(read.result));
    GlobalUnlock(read.result);
    describeForTheHost(read.waveform, read.result);
    read.series = seriesOf(viewOf(read.waveform, read.result));
    return true;
}

// The waveform of a file, named by the file's own name, which the record may cut.
ReadWaveform readNamed(Session& session, const std::string& file) {
    ReadWaveform read;
    if (std::string why = isStandardStream(file) ? "" : whyUnreadable(file); !why.empty()) {
        say("cannot read " + text::shown(file) + ": " + why);
        return read;
    }
    const std::string readFrom = isStandardStream(file) ? standardInputFile() : file;
    if (readFrom.empty()) return read;
    const std::string kind = isStandardStream(file) ? "isf" : waveformFileKind(file);
    if (kind != "isf") {
        if (readSeriesFile(readFrom, kind, read.series) && hostWaveformOf(read.series, readFrom, read))
            read.readBy = kind == "csv" ? "a CSV file" : kind == "mat" ? "a MATLAB file" : "an HDF5 file";
        return read;
    }
    // The host's reader knows every flavour; the driver reads the files of its own kind.
    wavefile::IsfWaveform isf;
    const std::string hostError = wavefile::readIsfFile(readFrom, isf);
    const std::string traits = hostError.empty() ? wavefile::unlikeTheFamily(isf.format) : "";
    if (traits.empty()) {
        if (readByDriver(session, readFrom, read)) {
            read.series.header = isf.header;
            return read;
        }
        say(shownName(file) + " is not an ISF waveform file that the driver can read" +
            (hostError.empty() ? "" : ": " + hostError));
        return read;
    }
    read.series = wavefile::seriesOf(isf);
    if (hostWaveformOf(read.series, readFrom, read)) read.readBy = traits;
    return read;
}

}  // namespace

ReadWaveform readIsf(Session& session, const std::string& file) {
    ReadWaveform read = readNamed(session, file);
    if (read.waveform && !isStandardStream(file)) noteNameCut(file.substr(file.rfind('/') + 1), read.waveform);
    return read;
}
