/*
 * Turns an ISF file into format, levels and fields, and those into volts and times. Both entry
 * points, for a path and for bytes in memory, hand readIsf a ReadAt, and readInto then reads the
 * head, splits it, interprets it, places the curve and decodes it as text or as a binary block.
 * The order matters, since the format decides how the curve is placed and the place decides what
 * is read. The first error text ends the chain.
 */
#include "host/files/isf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/files/isf_curve.h"
#include "host/files/isf_header.h"

namespace wavefile {

namespace {

// Bytes decoded at a time: a buffer that stays in the cache.
constexpr std::size_t chunkBytes = 256 * 1024;
// The most an ASCII curve's text may take.
constexpr uint64_t largestAsciiCurve = uint64_t(1) << 30;
// What may follow a curve block: a line end and a few blanks.
constexpr uint64_t largestEnding = 64;

// A repeated field keeps the position of its first appearance and takes its last value: NR_PT 500,
// YOFF 0, NR_P 1000 gives NR_PT 1000, then YOFF 0. The spellings meet because the name is made
// canonical before the search.
std::vector<Field> fieldsOf(const IsfHeader& header) {
    std::vector<Field> fields;
    for (const IsfCommand& command : header.commands) {
        std::string name = std::string(fieldName(command.path));
        if (inPreamble(command.path)) {
            if (std::string known = canonicalField(name); !known.empty()) name = known;
        } else {
            name = command.path;
        }
        auto same = std::find_if(fields.begin(), fields.end(), [&name](const Field& f) { return f.first == name; });
        if (same != fields.end()) same->second = unquoted(command.value);
        else fields.emplace_back(name, unquoted(command.value));
    }
    return fields;
}

// The resize leaves the words unset, so after a failed read they hold nothing usable and readIsf
// has to clear them.
std::string readLevels(const CurvePlace& place, const IsfFormat& format, const ReadAt& readAt, Levels& levels) {
    levels.resize(place.levels);
    if (format.bytesPerPoint == 2) {
        // The block straight into the words, then each word in the machine's order.
        if (!readAt(place.dataAt, levels.data(), levels.size() * 2)) return "the curve cannot be read";
        toMachineOrder(levels.data(), levels.size(), format);
        return "";
    }
    // One-byte points need widening, so they pass through a small buffer: 600000 levels are read
    // as 262144, 262144 and 75712 bytes. At one byte a level, `done` is an offset into both the
    // file and the levels.
    std::vector<unsigned char> chunk(std::min<uint64_t>(chunkBytes, place.bytes));
    for (uint64_t done = 0; done < place.levels;) {
        const std::size_t count = std::size_t(std::min<uint64_t>(chunk.size(), place.levels - done));
        if (!readAt(place.dataAt + done, chunk.data(), count)) return "the curve cannot be read";
        widenBytes(chunk.data(), count, format, levels.data() + done);
        done += count;
    }
    return "";
}

}  // namespace

namespace {

std::string readInto(uint64_t size, const ReadAt& readAt, IsfWaveform& waveform) {
    // The 16 bytes beyond the limit let placeCurve see the block header of a CURVE that ends right
    // at the limit: '#', a digit and up to nine length digits.
    std::string head(std::size_t(std::min<uint64_t>(size, largestIsfHeader + 16)), '\0');
    if (!readAt(0, head.data(), head.size())) return "the header cannot be read";
    IsfHeader header;
    std::string error = splitIsfHeader(head, header);
    if (!error.empty()) return error;
    IsfFormat& format = waveform.format;
    if (error = isfFormatOf(header, format); !error.empty()) return error;
    CurvePlace place;
    const std::string_view start = std::string_view(head).substr(std::min(header.curveAt, head.size()));
    if (error = placeCurve(start, header.curveAt, size, format, place); !error.empty()) return error;
    if (format.ascii) {
        if (place.bytes > largestAsciiCurve)
            return "CURVE: an ASCII curve of more than " + std::to_string(largestAsciiCurve >> 20) + " MiB";
        std::string text(std::size_t(place.bytes), '\0');
        if (!readAt(place.dataAt, text.data(), text.size())) return "the curve cannot be read";
        const uint64_t count = asciiCount(text);
        if (error = levelCountTrouble(format, count, false); !error.empty()) return error;
        waveform.levels.resize(count);
        if (error = decodeAscii(text, format, waveform.levels.data(), count); !error.empty()) return error;
    } else {
        const uint64_t end = place.dataAt + place.bytes;
        // The ending is checked before the levels are read, so a file refused for it costs no
        // large read. The limit also bounds the text allocated below.
        if (size - end > largestEnding)
            return "the file goes on for " + std::to_string(size - end) + " bytes after the curve block";
        std::string ending(std::size_t(size - end), '\0');
        if (!readAt(end, ending.data(), ending.size())) return "the file cannot be read after its curve";
        if (!onlyEnding(ending)) return "the file goes on after the curve block";
        if (error = readLevels(place, format, readAt, waveform.levels); !error.empty()) return error;
    }
    waveform.header = fieldsOf(header);
    return "";
}

}  // namespace

std::string readIsf(uint64_t size, const ReadAt& readAt, IsfWaveform& waveform) {
    waveform = {};
    std::string error = readInto(size, readAt, waveform);
    // A refused file leaves nothing read.
    if (!error.empty()) waveform = {};
    return error;
}

std::string readIsfBytes(std::string_view bytes, IsfWaveform& waveform) {
    return readIsf(bytes.size(), [bytes](uint64_t offset, void* into, std::size_t count) {
        // The offset is tested first so that the subtraction cannot wrap: of 100 bytes, 20 at
        // offset 90 are refused because 20 is above 10.
        if (offset > bytes.size() || count > bytes.size() - offset) return false;
        std::memcpy(into, bytes.data() + offset, count);
        return true;
    }, waveform);
}

std::string readIsfFile(const std::string& path, IsfWaveform& waveform) {
    waveform = {};
    // O_NONBLOCK keeps the open of a FIFO that has no writer from hanging. The type is checked
    // afterwards on the descriptor, so it is that of the file actually read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    struct stat status;
    std::string error;
    if (fstat(fd, &status) != 0) error = std::strerror(errno);
    else if (!S_ISREG(status.st_mode)) error = S_ISDIR(status.st_mode) ? "it is a folder, not a file" : "not a regular file";
    if (error.empty())
        error = readIsf(uint64_t(status.st_size), [fd](uint64_t offset, void* into, std::size_t count) {
            auto* bytes = static_cast<char*>(into);
            for (std::size_t done = 0; done < count;) {
                // pread may give fewer bytes than asked, hence the loop. Zero is the end of the
                // file, as when it shrank after fstat, and counts as a failure.
                const ssize_t got = pread(fd, bytes + done, count - done, off_t(offset + done));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return false;
                done += std::size_t(got);
            }
            return true;
        }, waveform);
    close(fd);
    return error;
}

Series seriesOf(const IsfWaveform& waveform) {
    const IsfFormat& format = waveform.format;
    const Levels& levels = waveform.levels;
    Series series;
    series.axis = format.axis;
    series.timeUnit = shortUnit(format.xunit);
    series.valueUnit = shortUnit(format.yunit);
    series.header = waveform.header;
    if (!format.envelope) {
        series.volts.resize(levels.size());
        for (std::size_t i = 0; i < levels.size(); ++i) series.volts[i] = format.volts(waveform.level(i));
    } else {
        // A last level without a partner is left out, so 5 levels make 4 points. With YOFF 0,
        // YMULT 0.5 and YZERO 0, the pair 10, 30 gives 5, 5 in `lower` and 15, 15 in `volts`.
        const std::size_t points = levels.size() / 2 * 2;
        series.volts.resize(points);
        series.lower.resize(points);
        for (std::size_t k = 0; k + 1 < points; k += 2) {
            series.lower[k] = series.lower[k + 1] = format.volts(waveform.level(k));
            series.volts[k] = series.volts[k + 1] = format.volts(waveform.level(k + 1));
        }
    }
    series.times = timesOf(series.axis, series.volts.size());
    return series;
}

}  // namespace wavefile
