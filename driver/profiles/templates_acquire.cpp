/*
 * Lays out the Acquire dialog for the current model: the profile picks one of two coordinate sets,
 * the source table fills the radio button columns, and the destination choices, name field and
 * push buttons follow. Items are appended in the order the dialog manager uses for tabbing and
 * radio groups, so moving a push_back also changes keyboard behaviour.
 */
#include "driver/core/control_ids.h"
#include "driver/profiles/dialog_builder.h"

namespace {

// Rows of the source columns; a column with fewer sources takes its first rows.
struct AcquireGeometry {
    INT16 height;
    INT16 channelRows[4];
    INT16 referenceRows[4];
    INT16 mathRows[3];
    INT16 replaceY, createNewY, nameLabelY, nameEditY, buttonsY;
    INT16 buttonX[3];
};

constexpr AcquireGeometry generation1{163, {19, 34, 49, 64}, {19, 34, 49, 64}, {19, 34, 49}, 89, 103, 122, 119, 141,
                                      {13, 58, 103}};
constexpr AcquireGeometry generation2{192, {18, 34, 48, 64}, {19, 33, 48, 64}, {19, 33, 48}, 96, 110, 129, 126, 163,
                                      {12, 58, 102}};

// "CH1" becomes "CH&1": the digit is the mnemonic.
std::string radioText(const char* name) {
    std::string text = name;
    // The name must not be empty: size() - 1 would wrap and insert would throw std::out_of_range.
    return text.insert(text.size() - 1, "&");
}

}  // namespace

DialogTemplate acquireTemplate() {
    const AcquireGeometry& g = modelProfile.generation == 1 ? generation1 : generation2;
    const INT16 mathWidths[3] = {35, 36, 37};
    std::vector<DialogItemTemplate> items{groupBox(controlIds::none, "Location", 10, 5, 128, 75)};

    int channel = 0, reference = 0, math = 0;
    for (const Source& source : sourceTable()) {
        DWORD style = plainRadio | (source.id == firstSourceId ? WS_GROUP | WS_TABSTOP : 0);
        // Position in the table, not the id, picks the column, so channels must come first, then
        // references. With two of each, the third source takes the first reference row, y = 19.
        if (channel < modelProfile.channelCount) {
            items.push_back(button(source.id, radioText(source.name), style, 16, g.channelRows[channel++], 28, 12));
        } else if (reference < modelProfile.referenceCount) {
            items.push_back(button(source.id, radioText(source.name), style, 57, g.referenceRows[reference++], 28, 12));
        } else {
            items.push_back(
                button(source.id, radioText(source.name), style, 95, g.mathRows[math], mathWidths[math], 12));
            // Stepped separately because the call above uses the index twice.
            ++math;
        }
    }
    // WS_GROUP ends the sources' radio group here, so choosing a destination leaves the chosen
    // source alone.
    items.push_back(button(controlIds::replaceCurrent(), "&Replace Current Waveform",
                           plainRadio | WS_GROUP | WS_TABSTOP, 24, g.replaceY, 111, 12));
    items.push_back(button(controlIds::createNew(), "Create &New Waveform", plainRadio, 24, g.createNewY, 111, 12));
    items.push_back(label(controlIds::nameLabel(), "Name:", SS_LEFT, 24, g.nameLabelY, 19, 8));
    items.push_back(edit(controlIds::nameEdit(), WS_BORDER, 46, g.nameEditY, 54, 12));
    items.push_back(defaultButton(IDOK, "&Ok", g.buttonX[0], g.buttonsY, 35, 14));
    items.push_back(pushButton(IDCANCEL, "&Cancel", g.buttonX[1], g.buttonsY, 35, 14));
    items.push_back(pushButton(modelProfile.helpId, "&Help", g.buttonX[2], g.buttonsY, 35, 14));
    return dialog(dialogIds::acquire, modelProfile.acquireCaption, 10, 21, 150, g.height, std::move(items));
}
