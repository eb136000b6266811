// DOTHESEND: one host waveform into a reference memory of the scope, from the
// user's last choices and the Send dialog through the memory check to the preamble,
// the curve block and the display command.
#include <algorithm>
#include <string>

#include "driver/bus/instrument.h"
#include "driver/core/choices.h"
#include "driver/core/command_text.h"
#include "driver/core/control_ids.h"
#include "driver/core/error_box.h"
#include "driver/core/exports.h"
#include "driver/core/messages.h"
#include "driver/core/profile.h"
#include "driver/core/services.h"
#include "driver/core/text_to_number.h"
#include "driver/export/encoders.h"
#include "driver/export/export_state.h"
#include "driver/export/number_text.h"
#include "driver/export/preamble_check.h"
#include "driver/export/preamble_split.h"
#include "driver/export/scale_step.h"
#include "driver/export/send_state.h"
#include "driver/export/start_at.h"
#include "records/records.h"
#include "win16/dialogs.h"
#include "win16/memory.h"

SendState sending;

namespace {

constexpr WORD replyLength = 100;
constexpr DWORD chunkLength = 15000;
constexpr LONG largestMarkerCount = 32767;
constexpr BYTE endByte = 8;

char commandText[64];
char reply[replyLength + 1];

// What the send reads from the info and waveform records before it connects.
struct Waveform {
    double verticalSpan;
    double verticalOffset;
    LONG firstMarker;
    LONG secondMarker;
    int64_t markerCount;  // not limited
    LONG upperLimit;
};

bool writeCommand(const char* text) { return instrumentWrite(sending.instrument, text) != -1; }

bool retryAfterFailure(HWND owner) {
    return errorBox(sending.instance, owner, messages::errorSending, nullptr, MB_RETRYCANCEL | MB_ICONSTOP) ==
           IDRETRY;
}

bool headersOff(HWND owner) {
    while (!writeCommand("header off;:verbose off;"))
        if (!retryAfterFailure(owner)) return false;
    return true;
}

void refuse(HWND owner, WORD message) { errorBox(sending.instance, owner, message, nullptr, MB_OK | MB_ICONSTOP); }

void restoreChoices(const void* instrument) {
    HGLOBAL settings = settingsBlockOf(instrument);
    if (!settings) return;
    const void* block = GlobalLock(settings);
    choices.sendTarget = std::clamp(settingsBlock::sendTarget.get(block), firstReferenceId(), lastReferenceId());
    choices.betweenMarkers = std::min<WORD>(settingsBlock::betweenMarkers.get(block), 1);
    choices.dontCareFill = settingsBlock::dontCareFill.get(block);
    const double startAt = settingsBlock::startAt.get(block);
    const double latest = double(modelProfile.maxRecordLength) - exportState.pointsToSend;
    choices.startAt = !(startAt > 0.0) ? 0.0 : std::min(startAt, latest);
    choices.startAtUnits = settingsBlock::startAtUnits.get(block);
    GlobalUnlock(settings);
}

bool storeChoices(HWND owner, void* instrument) {
    HGLOBAL settings = settingsBlockFor(owner, sending.instance, instrument);
    if (!settings) return false;
    void* block = GlobalLock(settings);
    settingsBlock::sendTarget.set(block, choices.sendTarget);
    settingsBlock::betweenMarkers.set(block, choices.betweenMarkers);
    settingsBlock::startAt.set(block, choices.startAt);
    settingsBlock::startAtUnits.set(block, choices.startAtUnits);
    settingsBlock::dontCareFill.set(block, choices.dontCareFill);
    GlobalUnlock(settings);
    return true;
}

// A range that the encoders could not take from the waveform: markers the wrong way
// round or beyond its points, or a filled block longer than any record length.
bool sendable(const Waveform& waveform) {
    if (choices.betweenMarkers &&
        (waveform.firstMarker < 0 || waveform.secondMarker < waveform.firstMarker ||
         waveform.secondMarker >= exportState.wholePoints))
        return false;
    if (!exportState.envelopeSent || !fillApplies()) return true;
    const LONG points = exportState.pointsToSend / 2 * 2;
    return filledLength(int64_t(truncatedPoint(choices.startAt)) + points) != 0;
}

// Allocates the reference when the dialog asked for it and checks that it holds the
// points; false after the message.
bool referenceReady(HWND owner, const Waveform& waveform) {
    if (!modelProfile.allocatesReference) return true;
    const int64_t countToFit = choices.betweenMarkers ? waveform.markerCount : exportState.wholePoints;
    if (exportState.allocLength != 0) {
        DecimalDigits length;
        joinText(commandText,
                 {"allocate:waveform:", exportState.locationName, " ", decimalText(exportState.allocLength, length)});
        if (!writeCommand(commandText)) {
            refuse(owner, messages::errorSending);
            return false;
        }
    }
    joinText(commandText, {"allocate:waveform:", exportState.locationName, "?"});
    bool answered = writeCommand(commandText) && instrumentRead(sending.instrument, reply, replyLength, 1) > 0;
    if (!answered || textToInteger(reply) < countToFit) {
        refuse(owner, messages::cannotAllocateReference);
        return false;
    }
    return true;
}

std::string preambleCommand(double sampleInterval, double ymult, const Waveform& waveform) {
    const PreambleSplit split = splitPreamble(ymult, waveform.verticalOffset, waveform.upperLimit);
    const std::string yzero =
        split.yzero == 0.0 ? "0.0E+0" : (split.yzero < 0 ? "-" : "") + numberText(split.yzero);
    const std::string prefix = std::string(";:WFMPRE:") + exportState.locationName;
    return std::string("WFMPRE:") + exportState.locationName + ":XINCR " + numberText(sampleInterval) + prefix +
           ":YMULT " + numberText(ymult) + prefix + ":YOFF " + std::to_string(split.yoff) + prefix + ":YZERO " +
           yzero + prefix + ":PT_FMT " + (exportState.envelopeSent ? "ENV" : "Y");
}

// One transfer of the whole block: the first part addresses the scope and starts
// it without END, the others continue it, and the end byte 8 finishes it with END.
bool writeBlock(const BYTE* block, DWORD length) {
    for (DWORD done = 0; done < length; done += chunkLength) {
        const INT16 phase = INT16(std::min<DWORD>(done / chunkLength, 32767));
        if (!instrumentWriteBlock(sending.instrument, block + done, std::min(chunkLength, length - done), phase))
            return false;
    }
    return instrumentWriteBlock(sending.instrument, &endByte, 1, -1) != 0;
}

// A failed part has already unaddressed the bus, and the scope holds the parts
// before it: a selected device clear drops them, so that a retry from the first part
// is read as one whole block and nothing after it is taken for a part of it.
void dropBrokenBlock() { instrumentClear(sending.instrument); }

void freeBlock() {
    GlobalFree(exportState.blockBuffer);
    exportState.blockBuffer = 0;
}

bool sendCurve(HWND owner, DWORD length) {
    for (;;) {
        const auto* block = static_cast<const BYTE*>(GlobalLock(exportState.blockBuffer));
        const bool written = writeBlock(block, length);
        GlobalUnlock(exportState.blockBuffer);
        if (written) return true;
        dropBrokenBlock();
        if (!retryAfterFailure(owner)) return false;
    }
}

// From the preamble to the display command, under the wait cursor.
INT16 transferWaveform(HWND owner, HGLOBAL info, HGLOBAL waveform, const Waveform& fields, double ymult) {
    const std::string preamble = preambleCommand(sending.sampleInterval, ymult, fields);
    if (!storeChoices(owner, sending.instrument)) return 0;
    const DWORD length = exportState.envelopeSent ? encodeEnvelope(sending.instance, info, waveform, ymult)
                                                  : encodePlain(sending.instance, info, waveform, ymult);
    if (length == 0) return 0;

    // DATA:START counts the reference's points from 1, as the acquisition's "start 1"
    // does; a filled block starts at the reference's first point.
    const int64_t start = exportState.fillMode ? 1 : int64_t(truncatedPoint(choices.startAt)) + 1;
    DecimalDigits first;
    joinText(commandText,
             {"data:target ", exportState.locationName, ";start ", decimalText(start, first), ";width 1;encdg ribi"});
    while (!writeCommand(commandText) || !writeCommand(preamble.c_str())) {
        if (!retryAfterFailure(owner)) {
            freeBlock();
            return 0;
        }
    }
    const bool sent = sendCurve(owner, length);
    freeBlock();
    if (!sent) return 0;

    joinText(commandText, {"select:", exportState.locationName, " on"});
    while (!writeCommand(commandText))
        if (!retryAfterFailure(owner)) return 0;
    return 1;
}

// Everything after the connection, which has put the scope in remote.
INT16 sendConnected(HWND owner, HGLOBAL info, HGLOBAL waveform, const Waveform& fields, double ymult) {
    // The dialog asks for the reference size, and a scope that still sends headers
    // would answer it with one in front of the number.
    if (!headersOff(owner)) return 0;
    const INT16 chosen = DialogBox(sending.instance, MAKEINTRESOURCE(dialogIds::send), owner, SENDKVXDLGPROC);
    if (chosen < 0) return 0;
    const Source* target = findSource(WORD(chosen));
    if (!target) return 0;
    choices.sendTarget = WORD(chosen);
    joinText(exportState.locationName, {target->name});
    if (!sendable(fields)) {
        refuse(owner, messages::errorSending);
        return 0;
    }

    if (!headersOff(owner)) return 0;
    if (!referenceReady(owner, fields)) return 0;
    HCURSOR previous = SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT)));
    const INT16 result = transferWaveform(owner, info, waveform, fields, ymult);
    SetCursor(previous);
    return result;
}

INT16 send(HWND owner, HGLOBAL info, HGLOBAL waveform, const Waveform& fields) {
    restoreChoices(sending.instrument);
    const double ymult = scaleStep(fields.verticalSpan, modelProfile.generation);
    if (const WORD refusal = preambleRefusal(sending.sampleInterval, ymult)) {
        refuse(owner, refusal);
        return 0;
    }
    const void* record = GlobalLock(waveform);
    exportState.envelopeSent = waveformRecord::envelope.get(record);
    const LONG sampleCount = waveformRecord::sampleCount.get(record);
    GlobalUnlock(waveform);
    exportState.wholePoints = exportState.envelopeSent ? sampleCount / 2 : sampleCount;

    if (!connectInstrument(sending.instance, owner, sending.instrument)) return 0;
    // Every command addresses the scope to listen, which puts it in remote: whatever
    // the outcome, a cancelled dialog and every failure included, it ends in local.
    const INT16 result = sendConnected(owner, info, waveform, fields, ymult);
    instrumentGoToLocal(sending.instrument);
    return result;
}

}  // namespace

INT16 DOTHESEND(HWND owner, HINSTANCE instance, HGLOBAL instrument, HGLOBAL info, HGLOBAL waveform,
                HGLOBAL servicesTable) {
    fetchServices(servicesTable);
    sending.instance = instance;

    Waveform fields{};
    const void* infoFields = GlobalLock(info);
    fields.verticalSpan = waveformInfo::verticalSpan.get(infoFields);
    fields.verticalOffset = waveformInfo::verticalOffset.get(infoFields);
    fields.firstMarker = waveformInfo::firstMarker.get(infoFields);
    fields.secondMarker = waveformInfo::secondMarker.get(infoFields);
    sending.sampleInterval = waveformInfo::sampleInterval.get(infoFields);
    GlobalUnlock(info);
    fields.markerCount = int64_t(fields.secondMarker) - fields.firstMarker + 1;
    sending.markerPoints = LONG(std::clamp<int64_t>(fields.markerCount, -0x7FFFFFFF, largestMarkerCount));
    exportState.pointsToSend = sending.markerPoints;
    if (exportState.pointsToSend > LONG(modelProfile.maxRecordLength)) {
        errorBox(instance, owner, messages::tooManyPoints, nullptr, MB_OK);
        return 0;
    }
    const void* record = GlobalLock(waveform);
    fields.upperLimit = waveformRecord::upperLimit.get(record);
    GlobalUnlock(waveform);

    sending.instrument = GlobalLock(instrument);
    const INT16 result = send(owner, info, waveform, fields);
    GlobalUnlock(instrument);
    return result;
}
