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
#include "driver/import/levels.h"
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
OFSTRUCT fileStruct;

// The file is read ahead in reads of at most 1000 bytes: the header is scanned a
// byte at a time, and a file call per byte cost as much as the whole curve.
BYTE readBuffer[readLength];
UINT bufferFilled;
UINT bufferAt;

// The bytes left in the buffer, refilled when it is empty: 0 at the end of the
// file, LREAD_ERROR when the read fails.
UINT buffered(HFILE file) {
    if (bufferAt == bufferFilled) {
        const UINT got = _lread(file, readBuffer, readLength);
        if (got == LREAD_ERROR) return LREAD_ERROR;
        bufferFilled = got;
        bufferAt = 0;
    }
    return bufferFilled - bufferAt;
}

bool readByte(HFILE file, char& byte) {
    const UINT left = buffered(file);
    if (left == LREAD_ERROR || left == 0) return false;
    byte = char(readBuffer[bufferAt++]);
    return true;
}

// The header up to the curve block's '#' into the preamble, NUL-terminated, and the
// block's digit count from the byte after it. A '#' followed by ';' is header text,
// not the block: the ';' is kept and the scan goes on to the next '#', within the
// same bound. A header that does not reach the block within the bound is refused:
// the byte after it is header text, not a digit count.
bool scanHeader(HFILE file, DWORD& digitCount) {
    DWORD stored = 0;
    char byte = 0;
    for (;;) {
        while (stored < headerBound && byte != '#') {
            if (!readByte(file, byte)) return false;
            preamble[stored++] = byte;
        }
        if (byte != '#') return false;
        if (!readByte(file, byte)) return false;
        if (byte != ';') break;
        if (stored == headerBound) return false;
        preamble[stored++] = byte;
    }
    preamble[stored] = '\0';
    if (byte < '0' || byte > '9') return false;
    digitCount = DWORD(byte - '0');
    return true;
}

// The bytes from the reading position to the end of the file, or -1 when the file
// cannot tell.
int64_t bytesLeft(HFILE file) {
    const LONG at = _llseek(file, 0, 1);
    const LONG end = at == HFILE_ERROR ? HFILE_ERROR : _llseek(file, 0, 2);
    if (end == HFILE_ERROR || _llseek(file, at, 0) != at) return -1;
    return int64_t(end) - at + (bufferFilled - bufferAt);
}

// Skips the block's length digits; false when the file cannot hold them and the
// curve the header announces, or when they are no digits or count other bytes than
// that curve (NR_PT of one byte each): a digit count that lies would shift every
// level by the bytes misread, and a length that is not NR_PT's says the header
// describes another curve.
bool skipLength(HFILE file, DWORD digitCount, LONG curveBytes) {
    if (bytesLeft(file) < int64_t(digitCount) + curveBytes) return false;
    int64_t length = 0;
    char digit;
    for (DWORD i = 0; i < digitCount; ++i) {
        if (!readByte(file, digit) || digit < '0' || digit > '9') return false;
        length = length * 10 + (digit - '0');
    }
    return digitCount == 0 || length == curveBytes;
}

// The levels into their samples; the curve's length has been checked against the file.
bool readCurve(HFILE file, CurveSamples& curve, LONG curveBytes) {
    for (LONG done = 0; done < curveBytes;) {
        const UINT left = buffered(file);
        if (left == LREAD_ERROR || left == 0) return false;
        const UINT taken = UINT(std::min<LONG>(left, curveBytes - done));
        storeLevels(curve, readBuffer + bufferAt, DWORD(done), taken);
        bufferAt += taken;
        done += LONG(taken);
    }
    finishLevels(curve);
    return true;
}

// Everything between the open and the close of the file. Every failure frees what
// it allocated and leaves the target waveform untouched.
HGLOBAL readIsf(HWND owner, HINSTANCE instance, HGLOBAL target, HFILE file) {
    bufferFilled = bufferAt = 0;
    DWORD digitCount = 0;
    IsfHeader header{};
    if (!scanHeader(file, digitCount) || !parseIsfHeader(preamble, header)) return 0;
    // Nothing is allocated for a curve that the file cannot hold.
    if (!skipLength(file, digitCount, header.curveBytes)) return 0;

    HGLOBAL result = guardedAlloc(owner, instance, acquisitionResult::size);
    if (!result) return 0;
    HGLOBAL samples = guardedAlloc(owner, instance, header.blockBytes);
    if (!samples) {
        GlobalFree(result);
        return 0;
    }
    CurveSamples curve{static_cast<LONG*>(GlobalLock(samples)), DWORD(header.pointCount), header.envelope};
    const bool read = readCurve(file, curve, header.curveBytes);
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
    decodeCurve(result, curve.extremes, header.yoff, header.yzero, header.ymult, header.xincr);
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
