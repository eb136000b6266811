#include "driver/export/encoders.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "driver/core/choices.h"
#include "driver/core/error_box.h"
#include "driver/core/messages.h"
#include "driver/core/profile.h"
#include "driver/core/rounding.h"
#include "driver/export/export_state.h"
#include "driver/export/start_at.h"
#include "records/records.h"
#include "win16/memory.h"

ExportState exportState = {};

namespace {

// The nearest double to 1/254, which the second generation multiplies by.
constexpr double perLevel = 0.003937007874015748;

// What both encoders take from the host's records.
struct Curve {
    double verticalSpan;
    LONG rangeStart;
    double levelFactor;
    LONG sampleCount;
    INT16 upperThreshold;
    INT16 lowerThreshold;
    HGLOBAL samples;
};

Curve readCurve(HGLOBAL info, HGLOBAL waveform) {
    Curve curve{};
    const void* fields = GlobalLock(info);
    curve.verticalSpan = waveformInfo::verticalSpan.get(fields);
    curve.rangeStart = choices.betweenMarkers ? waveformInfo::firstMarker.get(fields) : 0;
    GlobalUnlock(info);
    const void* record = GlobalLock(waveform);
    curve.levelFactor = waveformRecord::levelFactor.get(record);
    curve.sampleCount = waveformRecord::sampleCount.get(record);
    curve.upperThreshold = INT16(LOWORD(DWORD(waveformRecord::upperLimit.get(record))));
    curve.lowerThreshold = INT16(LOWORD(DWORD(waveformRecord::lowerLimit.get(record))));
    curve.samples = waveformRecord::sampleHandle.get(record);
    GlobalUnlock(waveform);
    return curve;
}

// A record length has at most ten digits, so the header needs at most 18 bytes:
// a block of the usual size (length + 14 or + 15) grows where its digits need it.
DWORD headerLength(LONG length) {
    char digits[12];
    return DWORD(8 + (std::to_chars(digits, digits + sizeof digits, length).ptr - digits));
}

// The block in exportState.blockBuffer, or 0 after message 300; a length beyond 32
// bits cannot be allocated either.
HGLOBAL allocateBlock(HINSTANCE instance, int64_t length, DWORD usualExtra) {
    exportState.blockBuffer = 0;
    if (length <= 0x7FFFFFFF) {
        const DWORD bytes = DWORD(length) + std::max(usualExtra, headerLength(LONG(length)));
        exportState.blockBuffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    }
    if (!exportState.blockBuffer) errorBox(instance, 0, messages::outOfMemory, nullptr, MB_OK);
    return exportState.blockBuffer;
}

// "CURVE #<digit count><length>"; returns where the data starts.
DWORD writeHeader(BYTE* block, LONG length) {
    char* text = reinterpret_cast<char*>(block);
    std::memcpy(text, "CURVE #", 7);
    char* end = std::to_chars(text + 8, text + 18, length).ptr;
    text[7] = char('0' + (end - (text + 8)));
    return DWORD(end - text);
}

// One half of an envelope's sample block seen from the range start. Every index a
// pick reads is limited to the half's last sample, so the upper trace never reads
// lower values and the lower trace never reads past the block. (The look-ahead
// reaches at most three points past the range, so one limit serves every pick.)
struct Half {
    const LONG* base;
    LONG last;  // relative to base
    double levelFactor;
    INT16 threshold;
    bool upper;
    bool dontCare;
};

// The host level of sample i of the half, the index limited to the half.
INT16 levelAt(const Half& half, LONG i) {
    return roundShort(half.base[std::clamp<LONG>(i, 0, half.last)] * half.levelFactor);
}

// The levels of samples 2m-2 .. 2m+3 around output pair m, which its pick reads:
// the pair's two points and two neighbours either side. Moving on by a pair reads
// two new samples into the slots of the two oldest.
struct Window {
    INT16 level[8];
};

INT16& slot(Window& window, LONG i) { return window.level[DWORD(i) & 7]; }
INT16 levelIn(const Window& window, LONG i) { return window.level[DWORD(i) & 7]; }

// The window around pair 0; before the first sample the first one stands in.
void firstWindow(Window& window, const Half& half) {
    for (LONG i = -2; i <= 3; ++i) slot(window, i) = levelAt(half, i);
}

void moveOn(Window& window, const Half& half, LONG m) {
    slot(window, 2 * m + 2) = levelAt(half, 2 * m + 2);
    slot(window, 2 * m + 3) = levelAt(half, 2 * m + 3);
}

INT16 further(const Half& half, INT16 a, INT16 b) { return half.upper ? std::max(a, b) : std::min(a, b); }
bool atLimit(const Half& half, INT16 level) { return half.upper ? level >= half.threshold : level <= half.threshold; }
INT16 fullScale(const Half& half) { return half.upper ? 127 : -128; }

// The level of output pair m: the larger upper or the smaller lower value of its
// two points, or full scale for a value at its limit beside another one. The
// rounding keeps the order of the samples (a negative level factor reverses it), so
// the level of the larger sample is the larger or the smaller of the two levels. A
// pair past the half's last sample has no neighbours.
INT16 pick(const Half& half, const Window& window, LONG m) {
    const INT16 first = levelIn(window, 2 * m);
    const INT16 second = levelIn(window, 2 * m + 1);
    const bool largerLevel = half.upper == (half.levelFactor >= 0);
    const INT16 v = largerLevel ? std::max(first, second) : std::min(first, second);
    const INT16 limited = std::clamp<INT16>(v, -128, 127);
    if (!half.dontCare) return limited;
    const bool neighbours = 2 * m <= half.last;
    const INT16 before = neighbours ? further(half, levelIn(window, 2 * m - 2), levelIn(window, 2 * m - 1)) : 0;
    const INT16 after = neighbours ? further(half, levelIn(window, 2 * m + 2), levelIn(window, 2 * m + 3)) : 0;
    if (atLimit(half, v) && (atLimit(half, before) || atLimit(half, after))) return fullScale(half);
    return limited;
}

// The half's byte of every pair: upper values at odd, lower values at even offsets.
void encodeHalf(const Half& half, LONG pairs, double scale, int8_t* data) {
    const INT16 full = fullScale(half);
    const int offset = half.upper ? 1 : 0;
    Window window;
    firstWindow(window, half);
    INT16 previous = 0;
    INT16 current = pick(half, window, 0);
    for (LONG k = 0; k < pairs; ++k) {
        moveOn(window, half, k + 1);
        const INT16 next = pick(half, window, k + 1);
        const bool dontCare = half.dontCare && current == full && (previous == full || next == full);
        data[2 * k + offset] = dontCare ? int8_t(full) : clipToByte(current * scale);
        previous = current;
        current = next;
    }
}

// Full-scale pairs, 127 first.
void fill(int8_t* data, LONG count) {
    for (LONG i = 0; i < count; ++i) data[i] = i % 2 == 0 ? 127 : -128;
}

}  // namespace

int8_t clipToByte(double x) {
    const INT16 s = roundShort(x);
    if (s >= 128) return 127;
    if (s < -128) return -128;
    return int8_t(s);
}

// Both encoders read pointsToSend points from the range start (of each half): the
// callers keep that range inside the waveform.
DWORD encodePlain(HINSTANCE instance, HGLOBAL info, HGLOBAL waveform, double ymult) {
    const LONG length = std::max<LONG>(exportState.pointsToSend, 0);
    if (!allocateBlock(instance, length, 14)) return 0;
    exportState.fillMode = 0;
    const Curve curve = readCurve(info, waveform);
    const double scale = modelProfile.generation == 2
                             ? curve.levelFactor / ymult * curve.verticalSpan * perLevel
                             : curve.levelFactor * curve.verticalSpan / ymult / 254;

    auto* block = static_cast<BYTE*>(GlobalLock(exportState.blockBuffer));
    const DWORD start = writeHeader(block, length);
    auto* data = reinterpret_cast<int8_t*>(block + start);
    if (length > 0) {
        const LONG* samples = static_cast<const LONG*>(GlobalLock(curve.samples)) + curve.rangeStart;
        for (LONG k = 0; k < length; ++k) data[k] = clipToByte(samples[k] * scale);
        GlobalUnlock(curve.samples);
    }
    GlobalUnlock(exportState.blockBuffer);
    return start + DWORD(length);
}

DWORD encodeEnvelope(HINSTANCE instance, HGLOBAL info, HGLOBAL waveform, double ymult) {
    const LONG points = std::max<LONG>(exportState.pointsToSend, 0) / 2 * 2;
    exportState.pointsToSend = points;
    const bool filled = fillApplies();
    const LONG offset = filled ? truncatedPoint(choices.startAt) : 0;
    // A total beyond every record length (the send refuses it) keeps its own length.
    const int64_t total = int64_t(offset) + points;
    const LONG fitting = filled ? filledLength(total) : 0;
    if (!allocateBlock(instance, fitting ? fitting : total, 15)) return 0;
    const LONG length = fitting ? fitting : LONG(total);
    exportState.fillMode = filled ? 1 : 0;
    const Curve curve = readCurve(info, waveform);
    const double scale = modelProfile.generation == 2 ? curve.verticalSpan / ymult * perLevel
                                                      : curve.verticalSpan / 254 / ymult;

    auto* block = static_cast<BYTE*>(GlobalLock(exportState.blockBuffer));
    const DWORD start = writeHeader(block, length);
    auto* data = reinterpret_cast<int8_t*>(block + start);
    fill(data, offset);
    fill(data + offset + points, length - offset - points);
    if (points > 0) {
        const LONG* samples = static_cast<const LONG*>(GlobalLock(curve.samples));
        const LONG half = curve.sampleCount / 2;
        const LONG last = half - 1 - curve.rangeStart;
        const bool dontCare = choices.dontCareFill != 0;
        const Half upper{samples + curve.rangeStart, last, curve.levelFactor, curve.upperThreshold, true, dontCare};
        const Half lower{samples + half + curve.rangeStart, last, curve.levelFactor, curve.lowerThreshold, false,
                         dontCare};
        encodeHalf(upper, points / 2, scale, data + offset);
        encodeHalf(lower, points / 2, scale, data + offset);
        GlobalUnlock(curve.samples);
    }
    GlobalUnlock(exportState.blockBuffer);
    return start + DWORD(length);
}
