// DOTHESEND with its dialog answered from the arguments, and the markers it sends between.
#include <cstdio>
#include <optional>

#include "gpib/traffic.h"
#include "host/driver.h"
#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/windows.h"

namespace {

// The Send dialog's record-length radio buttons, in the order of the lengths.
constexpr int firstRecordLengthId = 619;
// The Start At units the Send dialog keeps in the settings block for points.
constexpr BYTE startAtInPoints = 1;

// What the Send dialog offers to allocate a reference memory with, and on which build.
std::string allocationRefused(const win16::DialogSession& dialog, const SendOptions& send, const std::string& model) {
    if (!dialog.exists(618))
        return send.reference + " cannot be allocated on the " + model + ", whose reference memories have one length";
    std::vector<std::string> lengths;
    for (const auto& item : dialog.dialogTemplate().items)
        if (item.id >= firstRecordLengthId && item.className == "BUTTON") lengths.push_back(shownText(item.text));
    std::string listed;
    for (size_t i = 0; i < lengths.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == lengths.size() ? " or " : ", ") + lengths[i];
    return send.reference + " cannot be allocated with " + send.allocate + " points; it takes " + listed + " on the " +
           model;
}

// The Send dialog answered from the options: the reference, the range, Start At,
// don't-care fill and the record length to allocate, then OK.
void answerSend(Session& session, const SendOptions& send, Refusal& refusal) {
    session.user.answer(600, [&session, &send, &refusal](win16::DialogSession& dialog) {
        INT16 reference = controlWithText(dialog, send.reference);
        if (!reference || !dialog.click(reference)) {
            if (!session.user.interactive())
                refusal.text = "the scope has no reference memory " + send.reference + "; this model has " +
                               sourceNames(dialog);
            session.user.refuse(dialog);
            return;
        }
        dialog.click(send.markers.empty() ? 601 : 602);
        if (!send.startAt.empty()) {
            bool seconds = send.startAt.back() == 's';
            dialog.click(seconds ? 605 : 606);
            dialog.type(604, seconds ? send.startAt.substr(0, send.startAt.size() - 1) : send.startAt);
        }
        if (send.dontCareFill && dialog.visible(603) && !dialog.checked(603)) dialog.click(603);
        if (!send.allocate.empty()) {
            INT16 length = controlWithText(dialog, send.allocate);
            if (!dialog.exists(618) || !length) {
                if (!session.user.interactive()) refusal.text = allocationRefused(dialog, send, session.key.model);
                session.user.refuse(dialog);
                return;
            }
            if (!dialog.checked(618)) dialog.click(618);
            dialog.click(length);
        }
        session.user.finish(dialog);
    });
}

// The points a send put into its reference memory, from the choices the driver kept
// in the instrument's settings block; none when it started at a time (the driver's
// rounding) or filled the memory whole.
std::optional<SentRange> rangeSent(const Session& session, HGLOBAL waveform) {
    const HGLOBAL settings = instrumentRecord::settingsHandle.get(GlobalLock(session.instrument));
    GlobalUnlock(session.instrument);
    if (!settings) return std::nullopt;
    const void* block = GlobalLock(settings);
    const bool inPoints = settingsBlock::startAtUnits.get(block) == startAtInPoints;
    const bool filled = settingsBlock::dontCareFill.get(block) != 0;
    const bool betweenMarkers = settingsBlock::betweenMarkers.get(block) != 0;
    const double startAt = settingsBlock::startAt.get(block);
    GlobalUnlock(settings);
    if (!inPoints || filled) return std::nullopt;
    const HGLOBAL info = infoRecordOf(waveform);
    const void* fields = GlobalLock(info);
    const LONG first = waveformInfo::firstMarker.get(fields), second = waveformInfo::secondMarker.get(fields);
    GlobalUnlock(info);
    SentRange range;
    range.start = long(startAt);
    range.points = betweenMarkers ? long(second) - long(first) + 1 : pointsOf(waveform);
    return range;
}

}  // namespace

long pointsOf(HGLOBAL waveform) {
    const void* record = GlobalLock(waveform);
    LONG points = waveformRecord::sampleCount.get(record);
    if (waveformRecord::envelope.get(record)) points /= 2;
    GlobalUnlock(waveform);
    return points;
}

bool setMarkers(HGLOBAL waveform, const std::string& markers) {
    LONG first = 0, second = 0;
    char rest = 0;
    if (std::sscanf(markers.c_str(), "%d:%d%c", &first, &second, &rest) != 2) {
        say("--markers takes A:B, two point indices");
        return false;
    }
    // Markers the waveform does not have would reach the driver as a count it cannot send.
    const long points = pointsOf(waveform);
    const std::string wrong = first < 0 || second < 0 ? "point indices start at 0"
                              : first > second       ? "the first point comes after the last"
                              : second >= points     ? "the waveform has " + std::to_string(points) + " points, 0 to " +
                                                       std::to_string(points - 1)
                                                     : "";
    if (!wrong.empty()) {
        say("--markers " + markers + ": " + wrong, "markers " + markers + ": " + wrong);
        return false;
    }
    HGLOBAL info = infoRecordOf(waveform);
    void* fields = GlobalLock(info);
    waveformInfo::firstMarker.set(fields, first);
    waveformInfo::secondMarker.set(fields, second);
    GlobalUnlock(info);
    return true;
}

Sent sendWaveform(Session& session, const SendOptions& send, HGLOBAL waveform) {
    Sent outcome;
    answerSend(session, send, outcome.refusal);
    auto* doTheSend = driverExport(session.driver, exports::doTheSend);
    session.bytesBeforeExport = gpib::bytesMoved();
    HGLOBAL info = infoRecordOf(waveform);
    outcome.sent = doTheSend &&
                   doTheSend(session.window, session.driver, session.instrument, info, waveform, session.services) == 1;
    session.user.forget(600);
    if (outcome.sent) {
        if (auto range = rangeSent(session, waveform)) session.sent[send.reference] = *range;
        else session.sent.erase(send.reference);
    }
    return outcome;
}
