// CHECKCLOCKRATE and DOTHECLOCKRATE with their dialogs answered from the arguments.
#include "host/driver.h"
#include "host/flows/flows.h"
#include "host/flows/messages.h"
#include "host/numbers.h"
#include "host/waveforms.h"
#include "records/records.h"
#include "win16/windows.h"

bool fitClock(Session& session, HGLOBAL waveform, const ClockOptions& clock) {
    session.user.setAnswerYes(clock.acceptSlower);
    session.user.answer(700, [&session, &clock](win16::DialogSession& dialog) {
        if (!session.user.interactive() && !clock.acceptSlower) {
            const std::string offer = shownText(dialog.caption()) +
                                      ": the scope cannot run at this interval; it offers " +
                                      shownText(dialog.text(650));
            say(offer + ", which --accept-slower would take", offer + ", which accept_slower=True takes");
        }
        if (clock.acceptSlower) dialog.click(650);
        else session.user.refuse(dialog);
    });
    bool accepted = false;
    if (clock.check) {
        auto* check = driverExport(session.driver, exports::checkClockRate);
        accepted = check && check(session.window, session.driver, 0, waveform, clock.silent ? 1 : 0,
                                  session.services) == 1;
    } else {
        session.user.answer(800, [&session, &clock](win16::DialogSession& dialog) {
            INT16 field = clock.perDivision > 0 ? 550 : clock.frequency > 0 ? 552 : 551;
            double value = clock.perDivision > 0 ? clock.perDivision : clock.frequency > 0 ? clock.frequency
                                                                                            : clock.perPoint;
            if (value > 0) {
                dialog.type(field, formatNumber(value, 4.0));
                // At -i, leaving the field has the dialog fill in the other two, which show the
                // person what the value means. Without a person the dialog is answered as one
                // who types and presses Ok: the field's text converted once, not first
                // rewritten in the dialog's own digits and converted again.
                if (session.user.interactive()) {
                    dialog.focus(IDCANCEL);
                    dialog.focus(field);
                }
            }
            session.user.finish(dialog);
        });
        auto* doTheClockRate = driverExport(session.driver, exports::doTheClockRate);
        accepted = doTheClockRate &&
                   doTheClockRate(session.window, session.driver, 0, waveform, session.services) == 1;
    }
    // The question whether the slowest rate will do was answered No.
    if (!accepted && !clock.acceptSlower && !session.user.interactive())
        for (const auto& box : session.user.boxesShown())
            if ((box.style & MB_TYPEMASK) == MB_YESNO) {
                sayHint("--accept-slower would answer Yes and take the slowest rate");
                break;
            }
    session.user.forget(700);
    session.user.forget(800);
    session.user.setAnswerYes(false);
    return accepted;
}

double sampleIntervalOf(HGLOBAL waveform) {
    HGLOBAL info = infoRecordOf(waveform);
    double value = waveformInfo::sampleInterval.get(GlobalLock(info));
    GlobalUnlock(info);
    return value;
}
