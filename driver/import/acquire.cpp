// DOTHEACQUIRE: one waveform from the scope into the host, from connection and
// dialog through preamble and curve transfer to the curve decoder.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/bus/instrument.h"
#include "driver/core/choices.h"
#include "driver/core/command_text.h"
#include "driver/core/control_ids.h"
#include "driver/core/error_box.h"
#include "driver/core/exports.h"
#include "driver/core/memory_guard.h"
#include "driver/core/messages.h"
#include "driver/core/rounding.h"
#include "driver/core/services.h"
#include "driver/core/text_to_number.h"
#include "driver/import/acquisition_state.h"
#include "driver/import/curve_decoder.h"
#include "driver/import/levels.h"
#include "driver/import/sample_block.h"
#include "driver/import/scaling.h"
#include "records/exports.h"
#include "records/records.h"
#include "records/services.h"
#include "win16/dialogs.h"
#include "win16/memory.h"

AcquisitionState acquisition;

namespace {

constexpr WORD replyLength = 100;
constexpr DWORD chunkLength = 15000;

char commandText[64];

struct Preamble {
    char ymult[replyLength + 1];
    char xincr[replyLength + 1];
    char pointFormat[replyLength + 1];
    char yoff[replyLength + 1];
    char mode[replyLength + 1];
    char pointCount[replyLength + 1];
    char yzero[replyLength + 1];
};
Preamble preamble;

bool writeCommand(const char* text) { return instrumentWrite(acquisition.instrument, text) != -1; }

bool query(const char* command, char* reply) {
    return writeCommand(command) && instrumentRead(acquisition.instrument, reply, replyLength, 0) > 0;
}

// "wfmpre:<source>:<field>?"
bool queryPreamble(const Source& source, const char* field, char* reply) {
    joinText(commandText, {"wfmpre:", source.name, ":", field, "?"});
    return query(commandText, reply);
}

bool readPreamble(const Source& source) {
    DecimalDigits stop;
    char dataCommand[64];
    joinText(dataCommand,
             {"data:encdg ribi;start 1;stop ", decimalText(modelProfile.acquireStop, stop), ";width 1"});
    char sourceCommand[32];
    joinText(sourceCommand, {"data:source ", source.name});
    return writeCommand("header off;:verbose off;") && writeCommand(dataCommand) && writeCommand(sourceCommand) &&
           queryPreamble(source, "ymult", preamble.ymult) && queryPreamble(source, "xincr", preamble.xincr) &&
           queryPreamble(source, "pt_fmt", preamble.pointFormat) && queryPreamble(source, "yoff", preamble.yoff) &&
           query("acq:mode?;numenv?", preamble.mode) && queryPreamble(source, "nr_pt", preamble.pointCount) &&
           queryPreamble(source, "yzero", preamble.yzero);
}

// A channel in envelope mode over a single acquisition holds plain data. The reply
// keeps its line end, and a scope joins the two answers with ';' (some with ','); the
// mode is in short form, or in long form from a scope that keeps verbose replies.
bool singleEnvelope(const char* mode) {
    const size_t length = std::strcspn(mode, "\r\n");
    for (const char* single : {"ENV;1", "ENV,1", "ENVELOPE;1", "ENVELOPE,1"})
        if (length == std::strlen(single) && std::strncmp(mode, single, length) == 0) return true;
    return false;
}

// Whether the waveform arrives as (lower, upper) pairs.
bool envelopeData(const Source& source) {
    if (source.id < firstReferenceId() && singleEnvelope(preamble.mode)) return false;
    return std::strstr(preamble.pointFormat, "ENV") != nullptr;
}

bool readReply(char* buffer, DWORD count) { return instrumentRead(acquisition.instrument, buffer, count, 0) > 0; }

// Exactly `count` bytes, over as many reads as the scope takes to send them.
bool readExactly(char* buffer, DWORD count) {
    for (DWORD done = 0; done < count;) {
        const LONG got = instrumentRead(acquisition.instrument, buffer + done, count - done, 0);
        if (got <= 0) return false;
        done += DWORD(got);
    }
    return true;
}

// The block header after its '#': a digit count 1..9, then that many digits whose
// value must be the curve bytes the preamble announced. Anything else would shift
// every sample by the bytes misread.
bool readBlockLength(DWORD pointCount) {
    char digitCount[2];
    if (!readReply(digitCount, 1) || digitCount[0] < '1' || digitCount[0] > '9') return false;
    char digits[10];
    const DWORD count = DWORD(digitCount[0] - '0');
    if (!readExactly(digits, count)) return false;
    uint64_t length = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return false;
        length = length * 10 + uint64_t(digits[i] - '0');
    }
    return length == pointCount;
}

// "curve?" and the definite-length block that answers it, into the sample block.
bool readCurve(CurveSamples& curve, BYTE* transfer) {
    const DWORD pointCount = curve.points;
    bool failed = !writeCommand("curve?");
    char byte[2];
    for (;;) {
        if (!readReply(byte, 1)) {
            failed = true;
            break;
        }
        if (byte[0] == '#') break;
    }
    if (!failed) failed = !readBlockLength(pointCount);
    DWORD done = 0;
    while (done < pointCount && !failed) {
        DWORD chunk = std::min(pointCount - done, chunkLength);
        LONG got = instrumentRead(acquisition.instrument, reinterpret_cast<char*>(transfer), chunk, 0);
        if (got <= 0) {
            failed = true;
            break;
        }
        // A short read brings only what it brought; the next read goes on from there.
        storeLevels(curve, transfer, done, DWORD(got));
        done += DWORD(got);
    }
    char terminator[6];
    if (!failed) failed = !readReply(terminator, 5);
    finishLevels(curve);
    return !failed;
}

bool retryAfterFailure(HWND owner) {
    return errorBox(acquisition.instance, owner, messages::errorAcquiring, nullptr, MB_RETRYCANCEL | MB_ICONSTOP) ==
           IDRETRY;
}

void restoreChoices(const void* instrument) {
    HGLOBAL settings = settingsBlockOf(instrument);
    if (!settings) return;
    const void* block = GlobalLock(settings);
    WORD source = settingsBlock::acquireSource.get(block);
    choices.acquireSource = std::clamp<WORD>(source, firstSourceId, lastReferenceId());
    choices.createNew = std::min<BYTE>(settingsBlock::createNew.get(block), 1);
    GlobalUnlock(settings);
}

bool storeChoices(HWND owner, void* instrument) {
    HGLOBAL settings = settingsBlockFor(owner, acquisition.instance, instrument);
    if (!settings) return false;
    void* block = GlobalLock(settings);
    settingsBlock::acquireSource.set(block, choices.acquireSource);
    settingsBlock::createNew.set(block, choices.createNew);
    GlobalUnlock(settings);
    return true;
}

// Steps from the dialog's confirmation to the filled result record, with the
// cursor already showing the hourglass.
DWORD transferWaveform(HWND owner, const Source& source, HGLOBAL currentWaveform) {
    int64_t pointCount = 0;
    bool envelope = false;
    DWORD blockBytes = 0;
    double ymult = 0.0, xincr = 0.0, yzero = 0.0, offset = 0.0;
    for (;;) {
        bool read = readPreamble(source);
        // A number that is no number ("NaN" reads as 0), a count that is no integer
        // ("1.0E3" reads as 1), or an envelope of an odd count, whose last byte has
        // no pair, is refused like a preamble that failed.
        read = read && isRealText(preamble.ymult) && isRealText(preamble.xincr) && isRealText(preamble.yoff) &&
               isRealText(preamble.yzero) && isIntegerText(preamble.pointCount);
        if (read) {
            instrumentGoToLocal(acquisition.instrument);
            pointCount = textToInteger(preamble.pointCount);
            envelope = envelopeData(source);
            blockBytes = sampleBlockBytes(pointCount, envelope);
            ymult = textToReal(preamble.ymult);
            xincr = textToReal(preamble.xincr);
            yzero = textToReal(preamble.yzero);
            offset = textToReal(preamble.yoff);
        }
        // A point count that makes no block, or a scaling that makes no volts, is
        // refused like a preamble that failed.
        if (read && blockBytes && !(envelope && pointCount % 2 != 0) &&
            usableScaling(xincr, ymult, yzero, offset, shortRoundingLimit))
            break;
        if (!retryAfterFailure(owner)) return 0;
    }
    const LONG yoff = roundShort(offset);

    HGLOBAL samples = guardedAlloc(owner, acquisition.instance, blockBytes);
    if (!samples) return 0;
    LevelExtremes extremes;
    for (;;) {
        // Not zeroed: only what a read brought is ever stored from it.
        HGLOBAL transfer = GlobalAlloc(GMEM_MOVEABLE, chunkLength + 1);
        if (!transfer) {
            errorBox(acquisition.instance, owner, messages::outOfMemory, nullptr, MB_OK);
            GlobalFree(samples);
            return 0;
        }
        // A retry stores every sample again and takes the extremes anew.
        CurveSamples curve{static_cast<LONG*>(GlobalLock(samples)), DWORD(pointCount), envelope};
        const bool received = readCurve(curve, static_cast<BYTE*>(GlobalLock(transfer)));
        extremes = curve.extremes;
        GlobalUnlock(transfer);
        GlobalFree(transfer);
        GlobalUnlock(samples);
        if (received) break;
        if (!retryAfterFailure(owner)) {
            GlobalFree(samples);
            return 0;
        }
    }

    HGLOBAL result = guardedAlloc(owner, acquisition.instance, acquisitionResult::size);
    if (!result) {
        GlobalFree(samples);
        return 0;
    }
    HGLOBAL target = currentWaveform;
    HGLOBAL created = 0;
    if (choices.createNew == 1) {
        OpenFile(acquisition.newWaveformName, &acquisition.fileStruct, OF_PARSE);
        created = callCreateWaveform(acquisition.newWaveformName, acquisition.fileStruct, services::kindAcquired);
        if (!created) {
            GlobalFree(result);
            GlobalFree(samples);
            return 0;
        }
        target = created;
    }
    void* record = GlobalLock(target);
    waveformRecord::sampleCount.set(record, LONG(pointCount * (envelope ? 2 : 1)));
    waveformRecord::envelope.set(record, envelope ? 1 : 0);
    waveformRecord::sampleBits.set(record, 8);
    GlobalFree(waveformRecord::sampleHandle.get(record));
    waveformRecord::sampleHandle.set(record, samples);
    GlobalUnlock(target);
    if (created) {
        acquisitionResult::newWaveform.set(GlobalLock(result), created);
        GlobalUnlock(result);
    }
    decodeCurve(result, extremes, yoff, yzero, ymult, xincr);
    return result;
}

// Everything after the connection, which has put the scope in remote.
DWORD acquireConnected(HWND owner, HGLOBAL currentWaveform) {
    void* instrument = acquisition.instrument;
    while (!writeCommand("header off;:verbose off;"))
        if (!retryAfterFailure(owner)) return 0;

    INT16 chosen = DialogBox(acquisition.instance, MAKEINTRESOURCE(dialogIds::acquire), owner, ACQUIREKVXDLGPROC);
    if (chosen == probeFailed) return 0;
    if (chosen < 0) return acquireCancelled;
    choices.acquireSource = WORD(chosen);
    const Source* source = findSource(WORD(chosen));
    if (!source) return 0;
    if (!storeChoices(owner, instrument)) return 0;

    HCURSOR previous = SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT)));
    DWORD result = transferWaveform(owner, *source, currentWaveform);
    SetCursor(previous);
    return result;
}

// Addressing the scope to listen for "curve?" (or for any command after the go to
// local of the preamble) puts it back in remote: whatever the outcome, it ends in
// local once connected.
DWORD acquire(HWND owner, HGLOBAL currentWaveform) {
    restoreChoices(acquisition.instrument);
    if (!connectInstrument(acquisition.instance, owner, acquisition.instrument)) return 0;
    const DWORD result = acquireConnected(owner, currentWaveform);
    instrumentGoToLocal(acquisition.instrument);
    return result;
}

}  // namespace

DWORD DOTHEACQUIRE(HWND owner, HINSTANCE instance, HGLOBAL instrument, WORD, WORD, HGLOBAL currentWaveform,
                   HGLOBAL firstWaveform, HGLOBAL servicesTable) {
    fetchServices(servicesTable);
    acquisition.instance = instance;
    acquisition.firstWaveform = firstWaveform;
    acquisition.instrument = GlobalLock(instrument);
    DWORD result = acquire(owner, currentWaveform);
    GlobalUnlock(instrument);
    return result;
}
