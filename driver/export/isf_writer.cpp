// DOTHESAVEASISF: a host waveform as an ISF file, the preamble text followed by
// the curve block that a send would put on the bus.
#include <algorithm>
#include <cstring>
#include <string>

#include "driver/core/choices.h"
#include "driver/core/error_box.h"
#include "driver/core/exports.h"
#include "driver/core/isf_path.h"
#include "driver/core/messages.h"
#include "driver/core/profile.h"
#include "driver/export/encoders.h"
#include "driver/export/export_state.h"
#include "driver/export/isf_header_text.h"
#include "driver/export/preamble_check.h"
#include "driver/export/preamble_split.h"
#include "driver/export/scale_step.h"
#include "records/records.h"
#include "win16/dialogs.h"
#include "win16/files.h"
#include "win16/memory.h"

namespace {

constexpr DWORD chunkLength = 15000;

char path[isfPathLength];
OFSTRUCT fileStruct;

// The bytes in writes of at most 15000; false after a short one.
bool writeAll(HFILE file, const void* bytes, DWORD length) {
    const auto* from = static_cast<const BYTE*>(bytes);
    for (DWORD done = 0; done < length;) {
        const UINT chunk = UINT(std::min(chunkLength, length - done));
        if (_lwrite(file, from + done, chunk) != chunk) return false;
        done += chunk;
    }
    return true;
}

// A failed save leaves no file behind.
void discardFile(HFILE file) {
    _lclose(file);
    OFSTRUCT deleted;
    OpenFile(path, &deleted, OF_DELETE);
}

void reportWriteError(HINSTANCE instance, HWND owner) {
    errorBox(instance, owner, messages::errorWritingDisk, nullptr, MB_OK | MB_ICONSTOP);
}

// The curve block after the header, with the wait cursor showing.
INT16 writeCurve(HWND owner, HINSTANCE instance, HGLOBAL info, HGLOBAL waveform, double ymult, bool envelope,
                 HFILE file) {
    const DWORD length = envelope ? encodeEnvelope(instance, info, waveform, ymult)
                                  : encodePlain(instance, info, waveform, ymult);
    if (!length) {  // the encoder has shown message 300
        discardFile(file);
        return 0;
    }
    HGLOBAL block = exportState.blockBuffer;
    const bool written = writeAll(file, GlobalLock(block), length);
    GlobalUnlock(block);
    GlobalFree(block);
    exportState.blockBuffer = 0;
    if (!written) {
        discardFile(file);
        reportWriteError(instance, owner);
        return 0;
    }
    _lclose(file);
    return 1;
}

INT16 saveIsf(HWND owner, HINSTANCE instance, HGLOBAL info, HGLOBAL waveform, HGLOBAL fileName) {
    const void* record = GlobalLock(waveform);
    const bool envelope = waveformRecord::envelope.get(record) != 0;
    std::memcpy(&fileStruct, waveformRecord::fileStruct.at(record), sizeof fileStruct);
    const LONG sampleCount = waveformRecord::sampleCount.get(record);
    const LONG upperLimit = waveformRecord::upperLimit.get(record);
    GlobalUnlock(waveform);
    const LONG points = envelope ? sampleCount / 2 : sampleCount;

    const void* fields = GlobalLock(info);
    const double verticalSpan = waveformInfo::verticalSpan.get(fields);
    const double verticalOffset = waveformInfo::verticalOffset.get(fields);
    const double sampleInterval = waveformInfo::sampleInterval.get(fields);
    GlobalUnlock(info);
    const double ymult = scaleStep(verticalSpan, modelProfile.generation);

    exportState.pointsToSend = points;
    choices.betweenMarkers = 0;
    choices.startAt = 0.0;
    const std::string header =
        isfHeaderText(points, envelope, sampleInterval, ymult, splitPreamble(ymult, verticalOffset, upperLimit));

    // A path that does not fit its copy would name another file; it gets no file,
    // nor does a waveform that the header cannot describe.
    if (!copyIsfPath(fileName, path)) {
        errorBox(instance, owner, messages::errorCreatingFile, path, MB_OK | MB_ICONSTOP);
        return 0;
    }
    if (const WORD refusal = preambleRefusal(sampleInterval, ymult)) {
        errorBox(instance, owner, refusal, nullptr, MB_OK | MB_ICONSTOP);
        return 0;
    }
    // Creating truncates a file that exists.
    HFILE file = OpenFile(path, &fileStruct, OF_CREATE | OF_WRITE);
    if (file == HFILE_ERROR) {
        errorBox(instance, owner, messages::errorCreatingFile, path, MB_OK | MB_ICONSTOP);
        return 0;
    }
    // The header is far shorter than a chunk: one write.
    if (!writeAll(file, header.data(), DWORD(header.size()))) {
        discardFile(file);
        reportWriteError(instance, owner);
        return 0;
    }
    HCURSOR previous = SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT)));
    const INT16 saved = writeCurve(owner, instance, info, waveform, ymult, envelope, file);
    SetCursor(previous);
    return saved;
}

}  // namespace

INT16 DOTHESAVEASISF(HWND owner, HINSTANCE instance, WORD, HGLOBAL info, HGLOBAL waveform, HGLOBAL fileName, WORD) {
    return saveIsf(owner, instance, info, waveform, fileName);
}
