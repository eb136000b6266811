#include "host/cli/terminal_dialog_layout.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int sharedRowUnits = 3;  // positions at most this far apart share a row

// The middle of a one-row control; the middle of the first and of the last line
// of one that takes several.
int firstLine(const ControlView& control) {
    const DialogItemTemplate& item = *control.item;
    return takesRows(control) ? item.y + 4 : item.y + item.cy / 2;
}
int lastLine(const ControlView& control) {
    const DialogItemTemplate& item = *control.item;
    return takesRows(control) ? item.y + item.cy - 4 : firstLine(control);
}

int floorDivide(int value, int by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }

using RowMap = std::vector<std::pair<int, int>>;  // position, row; by position

// The first position takes the row it falls in; each later one that starts a row
// lies its distance from the row before, rounded to rows, at least one.
RowMap rowMap(std::vector<int> positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    RowMap rows;
    int row = 0, start = 0;
    for (int position : positions) {
        if (rows.empty()) {
            start = position;
            row = std::max(0, floorDivide(position, 8));
        } else if (position - start > sharedRowUnits) {
            row += std::max(1, (position - start + 3) / 8);
            start = position;
        }
        rows.emplace_back(position, row);
    }
    return rows;
}

int rowAt(const RowMap& rows, int position) {
    return std::lower_bound(rows.begin(), rows.end(), std::make_pair(position, 0))->second;
}

}  // namespace

bool isFrame(const ControlView& control) {
    return control.kind == ControlKind::groupBox || control.kind == ControlKind::frame;
}

bool takesRows(const ControlView& control) {
    return isFrame(control) || (control.kind == ControlKind::text && control.item->cy >= 16);
}

DialogPlaces placeControls(const DialogTemplate& dialogTemplate, const std::vector<ControlView>& controls) {
    // Hidden controls count too, so that showing one moves nothing else.
    std::vector<int> positions{dialogTemplate.cy};
    for (const ControlView& control : controls) {
        positions.push_back(firstLine(control));
        positions.push_back(lastLine(control));
    }
    const RowMap rows = rowMap(positions);
    DialogPlaces placed{{}, (dialogTemplate.cx + 3) / 4, rowAt(rows, dialogTemplate.cy)};
    for (const ControlView& control : controls) {
        const DialogItemTemplate& item = *control.item;
        Place place;
        place.column = floorDivide(item.x, 4);
        place.width = std::max(1, floorDivide(item.x + item.cx, 4) - place.column);
        place.row = rowAt(rows, firstLine(control));
        place.height = std::max(isFrame(control) ? 2 : 1, rowAt(rows, lastLine(control)) - place.row + 1);
        placed.width = std::max(placed.width, place.column + place.width);
        placed.height = std::max(placed.height, place.row + place.height);
        placed.places.push_back(place);
    }
    return placed;
}
