// DOTHEACQUIRE with its dialog answered from the arguments.
#include "gpib/traffic.h"
#include "host/driver.h"
#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/flows/waveform_output.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "text/safe_text.h"
#include "win16/windows.h"

namespace {

// The Acquire dialog: the source by its name, Create New under the name or Replace
// Current Waveform, OK.
void answerAcquire(Session& session, const AcquireOptions& options, bool replace, Acquired& acquired) {
    // The answer runs later, inside the driver's call, and holds references to the caller's
    // objects. acquireWaveform therefore forgets template 500 before it returns.
    session.user.answer(500, [&session, &options, replace, &acquired](win16::DialogSession& dialog) {
        // Without a source in the options, the dialog is finished with whatever it has selected.
        if (options.source.empty()) {
            session.user.finish(dialog);
        } else if (INT16 source = controlWithText(dialog, options.source); !source || !dialog.click(source)) {
            // A source other than 0 here means that the control exists but could not be clicked; 0
            // means that no control has that text. With a person at the terminal no refusal is
            // noted, since refuse() lets them choose.
            if (!session.user.interactive())
                acquired.refusal.text = source ? "the scope has no waveform in " + options.source
                                               : "there is no source " + options.source + "; this model has " +
                                                     sourceNames(dialog);
            session.user.refuse(dialog);
        } else {
            if (replace) {
                dialog.click(controlWithText(dialog, "Replace Current Waveform"));
            } else {
                INT16 nameEdit = 0;
                // The name's edit control is found by its class rather than by a fixed id; if
                // there were several, the last would be used.
                for (const auto& item : dialog.dialogTemplate().items)
                    if (item.className == "EDIT") nameEdit = INT16(item.id);
                dialog.click(controlWithText(dialog, "Create New Waveform"));
                dialog.type(nameEdit, options.name.empty() ? options.source : options.name);
            }
            session.user.finish(dialog);
        }
        // A result above 0 is taken as the id of the control whose text names the source. Reading
        // it after the dialog has ended also catches a source the person chose instead of the one
        // in the options.
        if (dialog.ended() && dialog.result() > 0) acquired.source = shownText(dialog.text(dialog.result()));
    });
}

// A reference memory keeps its length whatever a send put into it: what lies beyond
// the session's last send there is not that send's.
void noteBeyondSent(const Session& session, const Acquired& acquired) {
    const auto sent = session.sent.find(acquired.source);
    if (sent == session.sent.end()) return;
    // `end` is the first point past the last send. With 400 points sent from point 100 it is 500,
    // and a waveform of 1000 points gets the note that the 500 after point 499 are not of the 400
    // sent.
    const long points = pointsOf(acquired.waveform), end = sent->second.start + sent->second.points;
    if (points <= end) return;
    sayNote(acquired.source + " holds " + std::to_string(points) + " points; the " + std::to_string(points - end) +
            " after point " + std::to_string(end - 1) + " are not of the " + std::to_string(sent->second.points) +
            " sent to it");
}

}  // namespace

// Registers the dialog's answer, calls the export, then unpacks the result. A missing export
// counts as result 0, so it returns the same way as a failed call.
Acquired acquireWaveform(Session& session, const AcquireOptions& acquire, HGLOBAL replace) {
    Acquired acquired;
    answerAcquire(session, acquire, replace != 0, acquired);
    auto* doTheAcquire = driverExport(session.driver, exports::doTheAcquire);
    // Taken right before the call, so that the bytes the call moves can be told from earlier
    // traffic.
    session.bytesBeforeExport = gpib::bytesMoved();
    acquired.result = doTheAcquire ? doTheAcquire(session.window, session.driver, session.instrument, 0, 0, replace,
                                                  firstWaveform(), session.services)
                                   : 0;
    session.user.forget(500);
    // Neither of these results carries a record, so the handle must not be taken from them.
    if (acquired.result == 0 || acquired.result == acquireCancelled) return acquired;
    // The low word of the result is the handle of the result record. It is stored before the
    // waveform is looked up, so the caller has it to free even when no waveform comes back.
    acquired.record = LOWORD(acquired.result);
    acquired.waveform = acquisitionResult::newWaveform.get(GlobalLock(acquired.record));
    GlobalUnlock(acquired.record);
    // A replacement comes back in the current waveform, with no new one.
    if (!acquired.waveform) acquired.waveform = replace;
    if (!acquired.waveform) return acquired;
    describeForTheHost(acquired.waveform, acquired.record);
    // A replacement is not given a name by the dialog's answer, so there is none to compare. For a
    // new waveform the name asked for is chosen as in answerAcquire: the option, else the source.
    if (!replace) noteNameCut(acquire.name.empty() ? acquired.source : acquire.name, acquired.waveform);
    noteBeyondSent(session, acquired);
    return acquired;
}

void noteNameCut(const std::string& asked, HGLOBAL waveform) {
    const std::string name = waveformName(waveform);
    // Only a name that is a shorter beginning of `asked` counts as cut: "ABCD" for "ABCDEF" does,
    // while an equal or a different name says nothing.
    if (asked.size() <= name.size() || asked.compare(0, name.size(), name) != 0) return;
    sayNote("the waveform's name \"" + text::shown(asked) + "\" is cut to the " +
            std::to_string(waveformRecord::name.width - 1) + " characters a waveform record holds: \"" +
            text::shown(name) + "\"");
}
