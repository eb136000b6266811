/*
 * Builds the dialog for entering a clock rate in one of three forms and the one shown for a rate
 * the instrument cannot take. The model profile supplies the first one's height and Help id, and
 * its generation the second one's caption; the remaining coordinates are fixed.
 */
#include "driver/core/control_ids.h"
#include "driver/profiles/dialog_builder.h"

DialogTemplate clockRateTemplate() {
    const INT16 height = modelProfile.clockRateDialogHeight;
    // The buttons are 14 high, which leaves 8 units below them: a height of 120 puts them at 98 to
    // 112. The group box ends at 82, so a height under 104 would make them overlap it.
    const INT16 buttonsY = INT16(height - 22);
    // Each label comes directly before its edit field because a static control's mnemonic moves
    // the focus to the next control that can take it.
    return dialog(dialogIds::clockRate, " KVX Series Clock Rate ", 20, 20, 210, height,
                  {
                      groupBox(controlIds::none, " Enter ONE of the following: ", 6, 4, 198, 78),
                      label(controlIds::timePerDivisionLabel, "&Time Per Division:", SS_RIGHT, 10, 20, 72, 8),
                      edit(controlIds::timePerDivision, WS_BORDER | ES_AUTOHSCROLL, 86, 18, 60, 12),
                      label(controlIds::none, "S", SS_LEFT, 150, 20, 10, 8),
                      label(controlIds::timePerPointLabel, "T&ime per Point:", SS_RIGHT, 10, 40, 72, 8),
                      edit(controlIds::timePerPoint, WS_BORDER | ES_AUTOHSCROLL, 86, 38, 60, 12),
                      label(controlIds::none, "S", SS_LEFT, 150, 40, 10, 8),
                      label(controlIds::frequencyLabel, "  &Frequency:", SS_RIGHT, 10, 60, 72, 8),
                      edit(controlIds::frequency, WS_BORDER | ES_AUTOHSCROLL, 86, 58, 60, 12),
                      label(controlIds::none, "Points / Second", SS_LEFT, 150, 60, 54, 8),
                      defaultButton(controlIds::clockRateOk, "&Ok", 20, buttonsY, 40, 14),
                      pushButton(IDCANCEL, "&Cancel", 85, buttonsY, 40, 14),
                      pushButton(modelProfile.helpId, "&Help", 150, buttonsY, 40, 14),
                  });
}

DialogTemplate invalidClockRateTemplate() {
    const char* caption = modelProfile.generation == 1 ? "Invalid  Clock Rate" : "Invalid  ClockRate";
    // The first message has room for two lines of 8 units, ending at 22, just above the second at
    // 24.
    return dialog(dialogIds::invalidClockRate, caption, 20, 30, 230, 80,
                  {
                      label(controlIds::none, "The KVX Target Instrument cannot accept the entered clock rate.  ",
                            SS_LEFT, 8, 6, 214, 16),
                      label(controlIds::none, "Choose the option or CANCEL", SS_LEFT, 8, 24, 214, 8),
                      defaultButton(controlIds::acceptSlower, "", 8, 38, 214, 14),
                      pushButton(IDCANCEL, "&Cancel", 95, 58, 40, 14),
                  });
}
