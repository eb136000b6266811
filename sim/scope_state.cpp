/*
 * Saves a scope's settings to a folder as text and loads them back, with the curve of each written
 * reference in a levels file of its own. The generation number in scope.txt ties the two together:
 * a save picks the next number, writes the levels files under it and puts scope.txt in place last,
 * and a load builds the levels file names from the number it finds there. Writing and reading
 * share one line format, so the order of values in writeSettings must match the word positions in
 * readLine and readReference. Failures come back as text, with an empty string for success.
 */
#include "sim/scope_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "safefile/safe_file.h"
#include "text/safe_text.h"
#include "text/decimal.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* settingsFile = "scope.txt";
// Affects the layout of a levels file alone: the reader splits on any white space and counts the
// levels, so files written with another value still load.
constexpr int levelsPerLine = 20;

// A mode or an encoding is kept as its keyword's long form.
std::string longForm(const char* keyword) {
    // The keyword tables mark the short form by capitals, so "ENVelope" becomes "ENVELOPE" and
    // "AVErage" becomes "AVERAGE". The reader compares against the same result, which makes this
    // spelling part of the file format.
    std::string text = keyword;
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Seventeen significant digits are enough for any double to come back as the same value. The
// stream's default of six would change settings slightly with a save and a load.
std::string exact(double value) {
    std::ostringstream text;
    text.precision(17);
    text << value;
    return text.str();
}

// A reference's levels are in a file named by the save that wrote them, which
// scope.txt names: a save renames its levels files first and scope.txt last, so the
// folder holds either the old state or the new one, whole. Generation 0 is the
// layout before generations (REF1.txt), still read.
std::string levelsFile(Source source, std::uint64_t generation) {
    // Generation 3 of REF1 gives "REF1-3.txt". Generation 0 adds no suffix, and levelsFileNamed
    // must stay the exact inverse of this.
    return sourceName(source) + (generation ? "-" + std::to_string(generation) : "") + ".txt";
}

// A name of a levels file of some generation: the reference and the generation.
std::optional<std::pair<Source, std::uint64_t>> levelsFileNamed(const Family& family, const std::string& name) {
    // Undoes levelsFile: "REF2-17.txt" loses its ending, then splits at the dash into the
    // reference REF2 and generation 17. A name needs at least one character before ".txt", hence
    // the minimum of five.
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".txt") != 0) return std::nullopt;
    std::string stem = name.substr(0, name.size() - 4);
    std::uint64_t generation = 0;
    if (std::size_t dash = stem.find('-'); dash != std::string::npos) {
        std::string digits = stem.substr(dash + 1);
        // Eighteen digits fit in 64 bits, so stoull below cannot overflow and throw. A leading
        // zero is refused because levelsFile writes none: "REF1-0.txt" and "REF1-07.txt" are not
        // names of levels files, and generation 0 is the name without a dash.
        if (digits.empty() || digits.size() > 18 || digits[0] == '0' ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        generation = std::stoull(digits);
        stem.resize(dash);
    }
    std::optional<Source> source = findSource(family, stem);
    // Comparing with sourceName accepts just the spelling that a save writes. Other files in the
    // folder are then neither reported as leftover state by a load nor removed by a save.
    if (!source || source->kind != SourceKind::reference || sourceName(*source) != stem) return std::nullopt;
    return std::make_pair(*source, generation);
}

// The names of levels files in the folder, with their generations; `regular`: only
// regular files, as a save makes them (not a link planted under such a name).
std::vector<std::pair<std::string, std::uint64_t>> levelsFilesIn(const Family& family, const fs::path& folder,
                                                                 bool regular) {
    std::vector<std::pair<std::string, std::uint64_t>> found;
    // With the error code, a folder that is missing or cannot be opened gives an empty loop
    // instead of an exception, and so an empty list.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        // symlink_status looks at the entry itself, so a link to a regular file does not count as
        // one.
        if (regular && !fs::is_regular_file(entry.symlink_status())) continue;
        std::string name = entry.path().filename().string();
        if (auto named = levelsFileNamed(family, name)) found.emplace_back(name, named->second);
    }
    // Directory order is unspecified; sorting makes the file that a load names in its message the
    // same each time. The order is by text, so "REF1-10.txt" comes before "REF1-2.txt".
    std::sort(found.begin(), found.end());
    return found;
}

// Flags are written as 0 or 1, the stream's default for bool, which is what the reader expects. A
// key added here also needs an entry in settingKeys and a branch in readLine, or the next load
// refuses the file as having an unknown key.
void writeSettings(std::ostream& out, const Family& family, const ScopeSettings& settings, std::uint64_t generation) {
    out << "# state of a simulated KVX scope\n";
    out << "model " << family.model << "\n";
    out << "generation " << generation << "\n";
    out << "header " << settings.header << "\n";
    out << "verbose " << settings.verbose << "\n";
    for (const ModeKeyword& name : modeKeywords)
        if (name.mode == settings.mode) out << "mode " << longForm(name.keyword) << "\n";
    out << "envelopes " << settings.envelopes << "\n";
    out << "data_start " << settings.dataStart << "\n";
    out << "data_stop " << settings.dataStop << "\n";
    out << "data_source " << sourceName(settings.dataSource) << "\n";
    out << "data_target " << sourceName(settings.dataTarget) << "\n";
    out << "data_encoding " << longForm(encodingKeyword(settings.format.encoding)) << "\n";
    out << "data_width " << settings.format.width << "\n";
    out << "record_length " << settings.recordLength << "\n";
    out << "seconds_per_division " << exact(settings.secondsPerDivision) << "\n";
    out << "# channel: volts per division, offset levels, on\n";
    for (size_t i = 0; i < settings.channels.size(); ++i) {
        const Channel& channel = settings.channels[i];
        out << sourceName({SourceKind::channel, int(i)}) << " " << exact(channel.voltsPerDivision) << " "
            << channel.offsetLevels << " " << channel.on << "\n";
    }
    out << "# math: volts per division, on\n";
    for (size_t i = 0; i < settings.maths.size(); ++i)
        out << sourceName({SourceKind::math, int(i)}) << " " << exact(settings.maths[i].voltsPerDivision) << " "
            << settings.maths[i].on << "\n";
    out << "# reference: size, written, shown, xincr, ymult, yoff, yzero, point format\n";
    for (size_t i = 0; i < settings.references.size(); ++i) {
        const Reference& reference = settings.references[i];
        const Preamble& preamble = reference.preamble;
        out << sourceName({SourceKind::reference, int(i)}) << " " << reference.size << " " << reference.written << " "
            << reference.shown << " " << exact(preamble.xincr) << " " << exact(preamble.ymult) << " " << preamble.yoff
            << " " << exact(preamble.yzero) << " " << (preamble.envelope ? "ENV" : "Y") << "\n";
    }
}

// The widest level, "-128" with its separator, takes five characters, so the reserve covers the
// whole text. No levels give an empty text.
std::string levelsText(const std::vector<int8_t>& levels) {
    std::string text;
    text.reserve(levels.size() * 5);
    for (size_t i = 0; i < levels.size(); ++i) {
        text += std::to_string(int(levels[i]));
        // A line ends after every twentieth level and after the last one: 45 levels make lines of
        // 20, 20 and 5.
        text += (i + 1) % levelsPerLine == 0 || i + 1 == levels.size() ? '\n' : ' ';
    }
    return text;
}

// --- reading

std::optional<int64_t> whole(const std::string& word, int64_t lowest, int64_t highest) {
    // The word is parsed as a double and the range is checked before the cast, since converting a
    // double outside int64_t is undefined. Bounds and values up to 2^53 are exact in a double; a
    // wider range would let neighbouring numbers merge.
    double value;
    if (!text::parseDecimal(word, value) || value != std::floor(value) || value < double(lowest) ||
        value > double(highest))
        return std::nullopt;
    return int64_t(value);
}

std::optional<double> positive(const std::string& word) {
    double value;
    if (!text::parseDecimal(word, value) || value <= 0) return std::nullopt;
    return value;
}

std::string bad(const std::string& word, const std::string& what) { return word + " is not " + what; }

std::string range(int64_t lowest, int64_t highest) {
    return "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
}

// A reference line: size, written, shown, xincr, ymult, yoff, yzero, point format.
std::string readReference(const Family& family, Reference& reference, const std::vector<std::string>& words) {
    // readLine has already checked that there are nine words, the name and eight values, so the
    // indexes here are valid. The upper bound is the largest DWORD, which keeps the later cast
    // from cutting the size.
    auto size = whole(words[1], 0, 0xFFFFFFFF);
    const auto& lengths = family.referenceLengths;
    // Where the family allocates its references, the size is 0 or one of the listed lengths.
    // Elsewhere it must be the one fixed length, and 0 is accepted only if that length is 0.
    bool sizeFits = size && (allocatesReferences(family) ? *size == 0 || std::find(lengths.begin(), lengths.end(),
                                                                                   DWORD(*size)) != lengths.end()
                                                         : *size == family.fixedReferenceLength);
    if (!sizeFits) return bad(words[1], "a reference size of the " + family.model);
    auto written = whole(words[2], 0, 1);
    auto shown = whole(words[3], 0, 1);
    auto xincr = positive(words[4]);
    auto ymult = positive(words[5]);
    auto yoff = whole(words[6], -32767, 32767);
    double yzero;
    if (!written) return bad(words[2], "0 or 1");
    if (!shown) return bad(words[3], "0 or 1");
    if (!xincr) return bad(words[4], "a positive number");
    if (!ymult) return bad(words[5], "a positive number");
    if (!yoff) return bad(words[6], "a level");
    if (!text::parseDecimal(words[7], yzero)) return bad(words[7], "a number");
    if (words[8] != "Y" && words[8] != "ENV") return bad(words[8], "Y or ENV");
    // The reference is filled in after this last check, so a refused line leaves it as it was.
    if (*size == 0 && *written) return "an unallocated reference cannot hold a curve";
    reference.size = DWORD(*size);
    reference.written = *written == 1;
    // A reference marked as shown but without a curve is loaded as hidden instead of being
    // refused.
    reference.shown = *shown == 1 && reference.written;
    reference.preamble = {*xincr, *ymult, int(*yoff), yzero, words[8] == "ENV"};
    return "";
}

// The keys that are not source names. Each needs a branch in readLine that returns, because the
// code after those branches takes the key to be a source. "generation" is missing since
// loadScopeState handles that line itself.
constexpr std::string_view settingKeys[] = {
    "model",       "header",      "verbose",       "mode",       "envelopes",     "data_start",          "data_stop",
    "data_source", "data_target", "data_encoding", "data_width", "record_length", "seconds_per_division"};

// One line of scope.txt into the settings; "" or what is wrong with it.
std::string readLine(const Family& family, ScopeSettings& settings, const std::vector<std::string>& words) {
    const std::string& key = words[0];
    std::optional<Source> source = findSource(family, key);
    if (!source && std::find(std::begin(settingKeys), std::end(settingKeys), key) == std::end(settingKeys))
        return "unknown key " + key;
    // The number of values after the key: one for a plain setting, three for a channel, two for a
    // math wave and eight for a reference. Checking it here lets everything below index words
    // without further tests.
    size_t wanted = !source ? 1 : source->kind == SourceKind::channel ? 3 : source->kind == SourceKind::math ? 2 : 8;
    if (words.size() != wanted + 1) return key + " takes " + std::to_string(wanted) + " values";
    const std::string& value = words[1];
    DWORD longest = family.maxRecordLength;

    // A state belongs to one model, because sizes, record lengths and sources are checked against
    // the family. This line changes no setting.
    if (key == "model") return value == family.model ? "" : "the state of a " + value + ", not of a " + family.model;
    if (key == "header" || key == "verbose") {
        auto flag = whole(value, 0, 1);
        if (!flag) return bad(value, "0 or 1");
        (key == "header" ? settings.header : settings.verbose) = *flag == 1;
        return "";
    }
    if (key == "mode") {
        for (const ModeKeyword& name : modeKeywords) {
            if (value != longForm(name.keyword)) continue;
            settings.mode = name.mode;
            return "";
        }
        return bad(value, "an acquisition mode");
    }
    struct Count {
        const char* key;
        DWORD* field;
        DWORD lowest;
        DWORD highest;
    };
    // The bounds are inclusive and none exceeds a DWORD, so the cast after the check keeps the
    // value. For example, "data_width 3" is refused with "3 is not a whole number from 1 to 2".
    const Count counts[] = {{"envelopes", &settings.envelopes, 1, 0xFFFFFFFF},
                            {"data_start", &settings.dataStart, 1, longest},
                            {"data_stop", &settings.dataStop, 1, longest},
                            {"data_width", &settings.format.width, 1, 2},
                            {"record_length", &settings.recordLength, 2, longest}};
    for (const Count& count : counts) {
        if (key != count.key) continue;
        auto number = whole(value, count.lowest, count.highest);
        if (!number) return bad(value, range(count.lowest, count.highest));
        *count.field = DWORD(*number);
        return "";
    }
    if (key == "data_source" || key == "data_target") {
        auto named = findSource(family, value);
        // Data may be read from any source the family has, but the target has to be a reference.
        if (!named || (key == "data_target" && named->kind != SourceKind::reference))
            return bad(value, "a source here");
        (key == "data_source" ? settings.dataSource : settings.dataTarget) = *named;
        return "";
    }
    if (key == "data_encoding") {
        auto encoding = encodingNamed(value);
        // The second test holds the file to the long form that a save writes, even if the lookup
        // accepts another spelling.
        if (!encoding || value != longForm(encodingKeyword(*encoding))) return bad(value, "an encoding");
        settings.format.encoding = *encoding;
        return "";
    }
    if (key == "seconds_per_division") {
        auto seconds = positive(value);
        if (!seconds) return bad(value, "a positive number");
        settings.secondsPerDivision = *seconds;
        return "";
    }
    // Every key in settingKeys has returned by now, so source is set from here on. The index is
    // used unchecked: the settings passed in must already have an entry for each source of the
    // family, which is why a load starts from defaultSettings.
    if (source->kind == SourceKind::reference)
        return readReference(family, settings.references[size_t(source->index)], words);

    auto volts = positive(value);
    if (!volts) return bad(value, "a positive number");
    if (source->kind == SourceKind::math) {
        auto on = whole(words[2], 0, 1);
        if (!on) return bad(words[2], "0 or 1");
        settings.maths[size_t(source->index)] = {*volts, *on == 1};
        return "";
    }
    // Both words are parsed first and then reported in file order; the channel is replaced whole
    // once all three values are good.
    auto offset = whole(words[2], -largestOffset, largestOffset);
    auto on = whole(words[3], 0, 1);
    if (!offset) return bad(words[2], range(-largestOffset, largestOffset));
    if (!on) return bad(words[3], "0 or 1");
    settings.channels[size_t(source->index)] = {*volts, int(*offset), *on == 1};
    return "";
}

std::vector<std::string> wordsOf(const std::string& line) {
    // Without a "#", find gives npos and substr keeps the whole line. A blank line or one with
    // just a comment yields no words, which callers treat as nothing to read.
    std::string text = line.substr(0, line.find('#'));
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Bounds well above any real file: a line of scope.txt, a line of levels, and the
// size of scope.txt and of a levels file of the family's longest reference.
constexpr size_t longestLine = 4096;
constexpr size_t largestSettingsFile = 1 << 20;
// Six bytes per level exceed the five that the widest level and its separator need: a length of
// 1000 allows 10096 bytes where levelsText makes at most 5000. The cast comes first so that the
// product is computed in size_t, not in DWORD.
size_t largestLevelsFile(const Family& family) { return size_t(family.maxRecordLength) * 6 + 4096; }

// The file's lines; an error when it is missing (with `required`), unreadable, not a
// regular file, too large or holds a line too long. The folder's files are written by
// the save alone, which never writes through a link: a link there, dangling or not,
// is refused before the run instead of being taken for state, or for no state.
std::string readLines(const fs::path& path, size_t limit, bool required, bool& found,
                      std::vector<std::string>& lines) {
    // lstat reports on the link itself, where stat would follow it and miss a dangling one.
    // Setting found makes a link count as present, so it cannot pass for a missing file.
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        found = true;
        return "will not read " + text::shown(path.string()) + ": it is a symbolic link, not a regular file";
    }
    safe_file::ReadResult read = safe_file::readFile(path.string(), limit);
    found = read.found;
    if (!read.error.empty()) return read.error;
    if (!found) return required ? "cannot read " + text::shown(path.string()) + ": no such file" : "";
    return safe_file::splitLines(path.filename().string(), read.text, longestLine, lines);
}

// The reference line must have been read before, since reference.size is what the number of levels
// is checked against.
std::string readLevels(const Family& family, const fs::path& path, Reference& reference) {
    std::vector<std::string> lines;
    bool found;
    if (std::string error = readLines(path, largestLevelsFile(family), true, found, lines); !error.empty())
        return error;
    reference.levels.clear();
    for (const std::string& line : lines) {
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            // The range of int8_t, so the cast below keeps the value. "#" has no meaning in a
            // levels file and is refused like any other word that is not a level.
            auto level = whole(word, -128, 127);
            if (!level)
                return path.filename().string() + ": " + bad(text::shown(word), "a level from -128 to 127");
            reference.levels.push_back(int8_t(*level));
        }
    }
    // A file with too few or too many levels is refused, which keeps the rule that a written
    // reference holds exactly size levels.
    if (reference.levels.size() == reference.size) return "";
    return path.filename().string() + ": " + std::to_string(reference.levels.size()) + " levels for a reference of " +
           std::to_string(reference.size);
}

// The generation that scope.txt names: 0 for the layout before generations, or when
// there is no scope.txt (or none that can be read: the load says what is wrong).
std::uint64_t committedGeneration(const fs::path& folder) {
    std::vector<std::string> lines;
    bool found;
    if (!readLines(folder / settingsFile, largestSettingsFile, false, found, lines).empty()) return 0;
    for (const std::string& line : lines) {
        std::vector<std::string> words = wordsOf(line);
        // The limit of 2^53 is the range in which whole is exact. A generation line with an
        // unusable value is passed over here; loadScopeState reports it as an error.
        if (words.size() == 2 && words[0] == "generation")
            if (auto generation = whole(words[1], 1, std::int64_t(1) << 53)) return std::uint64_t(*generation);
    }
    return 0;
}

}  // namespace

// The settings are written as they are, without the checks that a load makes.
std::string saveScopeState(const Family& family, const ScopeSettings& settings, const std::string& folder) {
    if (std::string error = safe_file::makePrivateFolder(folder); !error.empty()) return error;
    fs::path base(folder);
    // A number other than the committed one keeps the new levels files from replacing those that
    // scope.txt still names. With generation 4 committed, this save writes REF1-5.txt, and if it
    // stops early scope.txt still leads to REF1-4.txt. A folder without a usable generation starts
    // at 1.
    const std::uint64_t generation = committedGeneration(base) + 1;
    // Every file is written beside its old one first; only when all of them are on
    // the disk do they replace the old ones, scope.txt last: the rename of scope.txt
    // is the save.
    std::vector<std::unique_ptr<safe_file::FileAside>> files;
    // The names that belong to the new state; the clean-up at the end removes every other levels
    // file.
    std::vector<std::string> kept{settingsFile};
    auto prepare = [&files](const fs::path& path, const std::string& text) {
        auto file = std::make_unique<safe_file::FileAside>();
        std::string error = file->open(path.string());
        if (error.empty()) error = file->write(text);
        if (error.empty()) error = file->flush();
        // The file is kept even after an error and stays open to the commit loop below, which runs
        // once everything has been prepared. Files are committed in the order in which they were
        // added here.
        files.push_back(std::move(file));
        return error;
    };
    for (size_t i = 0; i < settings.references.size(); ++i) {
        const Reference& reference = settings.references[i];
        // A reference without a curve gets no levels file, and a load does not look for one
        // because its line says written 0.
        if (!reference.written) continue;
        kept.push_back(levelsFile({SourceKind::reference, int(i)}, generation));
        if (std::string error = prepare(base / kept.back(), levelsText(reference.levels)); !error.empty())
            return error;
    }
    std::ostringstream text;
    writeSettings(text, family, settings, generation);
    // This has to stay the last call of prepare: the loop below commits in the same order, and
    // scope.txt must not name levels files that are not yet in place.
    if (std::string error = prepare(base / settingsFile, text.str()); !error.empty()) return error;
    for (auto& file : files)
        if (std::string error = file->commit(); !error.empty()) return error;
    // The levels files of other generations, and of references that hold no curve now.
    for (const auto& entry : levelsFilesIn(family, base, false)) {
        const std::string& name = entry.first;
        // This runs after the commits, when scope.txt no longer names the old files. An error from
        // here on therefore concerns leftovers: the new state is already in place. Links under
        // such names are listed too, since the call asks for more than regular files.
        if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
        if (std::string error = safe_file::removeFile((base / name).string()); !error.empty()) return error;
    }
    return "";
}

// Everything is read into a separate copy, so the caller's settings stay untouched on any error.
// They also stay as they are when the folder holds no state at all.
std::string loadScopeState(const Family& family, ScopeSettings& settings, const std::string& folder) {
    fs::path base(folder);
    std::vector<std::string> lines;
    bool found;
    if (std::string error = readLines(base / settingsFile, largestSettingsFile, false, found, lines); !error.empty())
        return error;
    // Levels without the scope.txt that names them are a state cut short, not a fresh
    // one; only a first save killed before its scope.txt leaves levels of generation 1.
    bool empty = std::all_of(lines.begin(), lines.end(), [](const std::string& line) { return wordsOf(line).empty(); });
    // A missing scope.txt beside REF1-1.txt counts as a fresh start, but beside REF1-2.txt or
    // REF1.txt it is an error, as a save had been completed before. An empty scope.txt beside any
    // levels file is an error too. An empty one alone goes on and loads the defaults.
    if (!found || empty) {
        for (const auto& [name, generation] : levelsFilesIn(family, base, true))
            if (found || generation != 1)
                return std::string(settingsFile) + " is " + (found ? "empty" : "missing") + " beside " +
                       text::shown(name) + ": the state in " + text::shown(folder) + " is incomplete";
        if (!found) return "";
    }
    // A key that the file does not mention keeps its default. This also gives the channel, math
    // and reference lists their entries, which readLine indexes.
    ScopeSettings loaded = defaultSettings(family);
    std::uint64_t generation = 0;
    for (size_t number = 1; number <= lines.size(); ++number) {
        std::vector<std::string> words = wordsOf(lines[number - 1]);
        if (words.empty()) continue;
        std::string error;
        // The size is tested before words[1] is used, both in the condition and in the message,
        // because the line may hold the key alone.
        if (words[0] != "generation") error = readLine(family, loaded, words);
        else if (auto value = words.size() == 2 ? whole(words[1], 1, std::int64_t(1) << 53) : std::nullopt)
            generation = std::uint64_t(*value);
        else error = bad(words.size() == 2 ? words[1] : words[0] + " without one value", "a generation");
        if (!error.empty())
            return std::string(settingsFile) + " line " + std::to_string(number) + ": " + text::shown(error);
    }
    // The levels are read after all lines, since both the generation and the size of each
    // reference must be known, wherever their lines stand in the file.
    for (size_t i = 0; i < loaded.references.size(); ++i) {
        Reference& reference = loaded.references[i];
        if (!reference.written) continue;
        std::string name = levelsFile({SourceKind::reference, int(i)}, generation);
        if (std::string error = readLevels(family, base / name, reference); !error.empty()) return error;
    }
    settings = std::move(loaded);
    return "";
}

}  // namespace sim
