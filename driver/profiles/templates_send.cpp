/*
 * Assembles the Send dialog from the model profile: what to send, the reference to send it to, the
 * partial waveform options and, on models that allocate references, the record lengths. The number
 * of references and lengths sets how many radio buttons there are, and the profile's size places
 * the right and bottom edges. Item order matters, since each WS_GROUP style starts a new radio
 * group.
 */
#include <string>

#include "driver/core/control_ids.h"
#include "driver/profiles/dialog_builder.h"

DialogTemplate sendTemplate() {
    const INT16 width = modelProfile.sendDialogSize[0];
    const INT16 height = modelProfile.sendDialogSize[1];
    const INT16 referenceCount = INT16(modelProfile.referenceCount);
    // The location box grows with the references: four give a height of 64, so it ends at 98,
    // level with the Partial Waveform box.
    std::vector<DialogItemTemplate> items{
        button(controlIds::sendWaveform, "Send &Waveform", plainRadio | WS_GROUP | WS_TABSTOP, 8, 6, 96, 12),
        button(controlIds::sendBetweenMarkers, "Send Between &Markers", plainRadio, 8, 19, 96, 12),
        groupBox(controlIds::locationGroup, modelProfile.generation == 1 ? " Location " : "Location", 8, 34, 60,
                 INT16(16 + 12 * referenceCount)),
    };
    // Reference ids must be consecutive, because the label number and the row both come from the
    // distance to the first id. The third one reads REF&3 and sits at 45 + 24 = 69.
    for (WORD id = firstReferenceId(); id <= lastReferenceId(); ++id) {
        std::string text = "REF&" + std::to_string(id - firstReferenceId() + 1);
        DWORD style = plainRadio | (id == firstReferenceId() ? WS_GROUP | WS_TABSTOP : 0);
        items.push_back(button(id, text, style, 14, INT16(45 + 12 * (id - firstReferenceId())), 44, 12));
    }
    items.insert(items.end(), {
        groupBox(controlIds::partialGroup, "Partial Waveform", 74, 34, 66, 64),
        button(controlIds::dontCareFill, "&Don't Care Fill In", plainCheckBox, 78, 44, 60, 12),
        label(controlIds::startAtLabel, "Start &At:", SS_LEFT, 78, 58, 34, 8),
        edit(controlIds::startAtEdit, WS_BORDER | ES_AUTOHSCROLL, 78, 67, 56, 12),
        button(controlIds::startAtSeconds, "Sec", plainRadio | WS_GROUP | WS_TABSTOP, 78, 82, 26, 12),
        button(controlIds::startAtPoints, "Pts", plainRadio, 106, 82, 26, 12),
    });
    if (modelProfile.allocatesReference) {
        items.push_back(button(controlIds::allocateReference, "Allocate &Reference Memory", plainCheckBox, 108, 6,
                               INT16(width - 112), 12));
        // Ids are handed out in the order of the profile's lengths, so a length's index is its id
        // minus firstRecordLength.
        WORD id = controlIds::firstRecordLength;
        for (DWORD length : modelProfile.recordLengths) {
            // Only the first length gets a mnemonic; the arrow keys reach the others within the
            // group.
            std::string text = id == controlIds::firstRecordLength ? "&" + std::to_string(length)
                                                                    : std::to_string(length);
            DWORD style = plainRadio | (id == controlIds::firstRecordLength ? WS_GROUP | WS_TABSTOP : 0);
            items.push_back(button(id, text, style, 148, INT16(22 + 11 * (id - controlIds::firstRecordLength)),
                                   INT16(width - 154), 11));
            ++id;
        }
    }
    // The buttons end 6 units above the bottom edge, and the record length line ends 6 units above
    // the buttons.
    const INT16 bottom = INT16(height - 20);
    items.insert(items.end(), {
        label(controlIds::recordLengthLabel, "Rec Length:", SS_LEFT, 8, INT16(bottom - 14), 40, 8),
        label(controlIds::referenceSize, "", SS_LEFT, 50, INT16(bottom - 14), 50, 8),
        defaultButton(IDOK, "&Ok", 8, bottom, 40, 14),
        pushButton(IDCANCEL, "&Cancel", 56, bottom, 40, 14),
        pushButton(modelProfile.helpId, "&Help", 104, bottom, 40, 14),
    });
    return dialog(dialogIds::send, modelProfile.sendCaption, 10, 20, width, height, std::move(items));
}
