/*
 * Builds the Display Detail dialog from a small table, one line of name, value and unit per entry,
 * with OK and Help below.
 */
#include "driver/core/control_ids.h"
#include "driver/profiles/dialog_builder.h"

DialogTemplate detailTemplate() {
    struct Row {
        const char* name;
        WORD id;
        const char* initial;
        const char* unit;
    };
    const Row rows[] = {{"XINCR:", controlIds::xincrValue, "XINCR Text", "S/Pt"},
                        {"YSCALE:", controlIds::yscaleValue, "YMULT Text", "V/Div"},
                        {"YOFF:", controlIds::yoffValue, "YOFF Text", "Levels"},
                        {"YZERO:", controlIds::yzeroValue, "YZERO Text", "V"}};
    std::vector<DialogItemTemplate> items;
    INT16 y = 10;
    for (const Row& row : rows) {
        items.push_back(label(controlIds::none, row.name, SS_LEFT, 8, y, 30, 8));
        // Only the value gets an id of its own, so it alone can be addressed to replace its
        // initial text.
        items.push_back(label(row.id, row.initial, SS_RIGHT, 40, y, 70, 8));
        items.push_back(label(controlIds::none, row.unit, SS_LEFT, 114, y, 36, 8));
        // The rows land at 10, 28, 46 and 64; a sixth would reach the buttons at 100.
        y = INT16(y + 18);
    }
    items.push_back(defaultButton(IDOK, "&OK", 20, 100, 40, 14));
    items.push_back(pushButton(modelProfile.helpId, "&Help", 95, 100, 40, 14));
    return dialog(dialogIds::detail, "KVX Series Display Detail", 20, 20, 155, 124, std::move(items), WS_VISIBLE);
}
