// DOTHEREADASISF: an ISF file into a host waveform, the one named or a new one the
// host creates for the file, ending in the curve decoder like an acquisition.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/core/exports.h"
#include "driver/core/isf_path.h"
#include "driver/core/memory_guard.h"
#include "driver/core/services.h"
#include "driver/import/curve_decoder.h"
#include "driver/import/isf_header.h"
#include "records/records.h"
#include "records/services.h"
#include "win16/files.h"
#include "win16/memory.h"

namespace {

constexpr DWORD headerBound = 390;
constexpr UINT readLength = 1000;

char path[isfPathLength];
char preamble[400];  // the bounded header and its NUL
static_assert(sizeof preamble > headerBound);
BYTE readBuffer[readLength];
OFSTRUCT fileStruct;

bool readByte(HFILE file, char& byte) { return _lread(file, &byte, 1) == 1; }

// The header up to the curve block's '#' (or its first 390 bytes) into the
// preamble, NUL-terminated, and the block's digit count from the byte after it.
// A '#' followed by ';' is header text, not the block: the ';' is kept and the
// scan goes on to the next '#', within the same bound. The byte after the block's
// '#' is its digit count, as the writer puts it; nothing more is skipped.
bool scanHeader(HFILE file, DWORD& digitCount) {
    DWORD stored = 0;
    char byte = 0;
    for (;;) {
        while (stored < headerBound) {
            if (!readByte(file, byte)) return false;
            preamble[stored++] = byte;
            if (byte == '#') break;
        }
        if (!readByte(file, byte)) return false;
        if (byte != ';' || stored == headerBound) break;
        preamble[stored++] = byte;
    }
    preamble[stored] = '\0';
    digitCount = byte >= '0' && byte <= '9' ? DWORD(byte - '0') : 0;
    return true;
}

// The levels of one read as 32-bit samples. In runs of 16 bytes copied out first,
// which the compiler widens with vector instructions: the samples cannot overlap
// a run, while they might overlap the read buffer as far as it can tell.
void widenLevels(const BYTE* bytes, UINT count, LONG* samples) {
    UINT k = 0;
    for (; k + 16 <= count; k += 16) {
        int8_t run[16];
        std::memcpy(run, bytes + k, sizeof run);
        for (int i = 0; i < 16; ++i) samples[k + i] = run[i];
    }
    for (; k < count; ++k) samples[k] = int8_t(bytes[k]);
}

// Skips the block's length digits, then reads the levels, sign-extended, in reads
// of at most 1000 bytes. A file that ends early leaves the rest of the samples 0.
bool readCurve(HFILE file, DWORD digitCount, LONG* samples, LONG pointCount) {
    char lengthDigits[9];
    if (digitCount && _lread(file, lengthDigits, UINT(digitCount)) == LREAD_ERROR) return false;
    LONG done = 0;
    while (done < pointCount) {
        const UINT wanted = UINT(std::min<LONG>(readLength, pointCount - done));
        const UINT got = _lread(file, readBuffer, wanted);
        if (got == LREAD_ERROR) return false;
        if (got == 0) break;
        widenLevels(readBuffer, got, samples + done);
        done += got;
    }
    return true;
}

// Everything between the open and the close of the file. Every failure frees what
// it allocated and leaves the target waveform untouched.
HGLOBAL readIsf(HWND owner, HINSTANCE instance, HGLOBAL target, HFILE file) {
    DWORD digitCount = 0;
    IsfHeader header{};
    if (!scanHeader(file, digitCount) || !parseIsfHeader(preamble, header)) return 0;

    HGLOBAL result = guardedAlloc(owner, instance, acquisitionResult::size);
    if (!result) return 0;
    HGLOBAL samples = guardedAlloc(owner, instance, header.blockBytes);
    if (!samples) {
        GlobalFree(result);
        return 0;
    }
    const bool read = readCurve(file, digitCount, static_cast<LONG*>(GlobalLock(samples)), header.pointCount);
    GlobalUnlock(samples);
    HGLOBAL created = 0;
    // The new waveform is named with the whole path copy.
    if (read && !target) target = created = callCreateWaveform(path, fileStruct, services::kindReadFromFile);
    if (!read || !target) {
        GlobalFree(samples);
        GlobalFree(result);
        return 0;
    }

    void* record = GlobalLock(target);
    GlobalFree(waveformRecord::sampleHandle.get(record));
    waveformRecord::sampleHandle.set(record, samples);
    waveformRecord::sampleCount.set(record, header.sampleCount);
    waveformRecord::envelope.set(record, header.envelope ? 1 : 0);
    waveformRecord::sampleBits.set(record, 8);
    waveformRecord::readMark.set(record, 0);
    GlobalUnlock(target);
    if (created) {
        acquisitionResult::newWaveform.set(GlobalLock(result), created);
        GlobalUnlock(result);
    }
    decodeCurve(result, target, header.yoff, header.yzero, header.ymult, header.xincr);
    return result;
}

}  // namespace

HGLOBAL DOTHEREADASISF(HWND owner, HINSTANCE instance, WORD, WORD, HGLOBAL target, WORD, HGLOBAL fileName,
                       HGLOBAL servicesTable) {
    fetchServices(servicesTable);
    // A path that does not fit the copy is refused rather than cut: it names another file.
    if (!copyIsfPath(fileName, path)) return 0;
    HFILE file = OpenFile(path, &fileStruct, OF_READ);
    if (file == HFILE_ERROR) return 0;
    HGLOBAL result = readIsf(owner, instance, target, file);
    _lclose(file);
    return result;
}
