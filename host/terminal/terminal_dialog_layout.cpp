#include "host/terminal/terminal_dialog_layout.h"

#include <algorithm>
#include <map>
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

// A left or right edge of a control, in dialog units. At one position the edges
// come in this order, so that one can be pushed to the right of another there.
enum EdgeKind { controlRight, frameRight, frameLeft, controlLeft };
using Edge = std::pair<int, int>;  // position, kind

// The column of `to` is at least that of `from` plus `cells`.
struct Push {
    Edge from, to;
    int cells;
};

// Each edge keeps its distance in columns from the edge before it, unless a push
// takes it farther; a control's left edge leaves the client area's first column
// to its mark.
std::map<Edge, int> stretchedColumns(const std::vector<Edge>& edges, const std::vector<Push>& pushes) {
    std::map<Edge, int> columns;
    for (const Edge& edge : edges) columns.emplace(edge, 0);
    const Edge* before = nullptr;
    for (auto& [edge, column] : columns) {
        column = before ? columns[*before] + floorDivide(edge.first, 4) - floorDivide(before->first, 4)
                        : floorDivide(edge.first, 4);
        if (edge.second == controlLeft) column = std::max(column, 1);
        for (const Push& push : pushes)
            if (push.to == edge && push.from < edge) column = std::max(column, columns[push.from] + push.cells);
        before = &edge;
    }
    return columns;
}

// Buttons, edits and labels of several lines fill their place; the others need
// only their text.
bool fillsItsPlace(const ControlView& control) {
    return control.kind == ControlKind::pushButton || control.kind == ControlKind::defaultButton ||
           control.kind == ControlKind::edit || (control.kind == ControlKind::text && takesRows(control));
}

Edge leftEdge(const ControlView& control) { return {control.item->x, isFrame(control) ? frameLeft : controlLeft}; }
Edge rightEdge(const ControlView& control) {
    return {control.item->x + control.item->cx, isFrame(control) ? frameRight : controlRight};
}

bool sharesARow(const Place& a, const Place& b) {
    return a.row < b.row + b.height && b.row < a.row + a.height;
}

bool inside(const ControlView& frame, const Place& framePlace, const ControlView& control, const Place& place) {
    return isFrame(frame) && &frame != &control && control.item->x >= frame.item->x &&
           control.item->x < frame.item->x + frame.item->cx && place.row > framePlace.row &&
           place.row + place.height < framePlace.row + framePlace.height;
}

// What keeps texts apart: see the header.
std::vector<Push> pushesOf(const DialogTemplate& dialogTemplate, const std::vector<ControlView>& controls,
                           const std::vector<int>& cells, const std::vector<Place>& places) {
    const Edge dialogRight{dialogTemplate.cx, frameRight};
    std::vector<Push> pushes;
    for (std::size_t a = 0; a < controls.size(); ++a) {
        const ControlView& one = controls[a];
        if (isFrame(one)) {
            if (cells[a] > 0) pushes.push_back({leftEdge(one), rightEdge(one), cells[a]});
        } else {
            // A blank before the dialog's own side, as before a frame's.
            if (cells[a] > 0) pushes.push_back({leftEdge(one), dialogRight, cells[a] + 1});
            if (fillsItsPlace(one)) pushes.push_back({rightEdge(one), dialogRight, 1});
            if (fillsItsPlace(one) && cells[a] > 0) pushes.push_back({leftEdge(one), rightEdge(one), cells[a]});
        }
        for (std::size_t b = 0; b < controls.size(); ++b) {
            const ControlView& other = controls[b];
            if (a == b || !sharesARow(places[a], places[b])) continue;
            if (inside(one, places[a], other, places[b])) {
                pushes.push_back({leftEdge(one), leftEdge(other), isFrame(other) ? 1 : 2});
                if (!isFrame(other) && cells[b] > 0) pushes.push_back({leftEdge(other), rightEdge(one), cells[b] + 2});
                if (fillsItsPlace(other) || isFrame(other)) pushes.push_back({rightEdge(other), rightEdge(one), 1});
                continue;
            }
            // The other to the right of this one on a row they share.
            if (other.item->x <= one.item->x || inside(other, places[b], one, places[a])) continue;
            if (!isFrame(one) && cells[a] > 0) pushes.push_back({leftEdge(one), leftEdge(other), cells[a] + 2});
            if ((fillsItsPlace(one) || isFrame(one)) && one.item->x + one.item->cx <= other.item->x)
                pushes.push_back({rightEdge(one), leftEdge(other), 1});
        }
    }
    return pushes;
}

}  // namespace

bool isFrame(const ControlView& control) {
    return control.kind == ControlKind::groupBox || control.kind == ControlKind::frame;
}

bool takesRows(const ControlView& control) {
    return isFrame(control) || (control.kind == ControlKind::text && control.item->cy >= 16);
}

DialogPlaces placeControls(const DialogTemplate& dialogTemplate, const std::vector<ControlView>& controls,
                           const std::vector<int>& cells) {
    // Hidden controls count too, so that showing one moves nothing else.
    std::vector<int> positions{dialogTemplate.cy};
    for (const ControlView& control : controls) {
        positions.push_back(firstLine(control));
        positions.push_back(lastLine(control));
    }
    const RowMap rows = rowMap(positions);
    std::vector<Place> places;
    std::vector<Edge> edges{{dialogTemplate.cx, frameRight}};
    for (const ControlView& control : controls) {
        Place place{rowAt(rows, firstLine(control)), 0, 0, 0};
        place.height = std::max(isFrame(control) ? 2 : 1, rowAt(rows, lastLine(control)) - place.row + 1);
        places.push_back(place);
        edges.push_back(leftEdge(control));
        edges.push_back(rightEdge(control));
    }
    const std::map<Edge, int> columns = stretchedColumns(edges, pushesOf(dialogTemplate, controls, cells, places));
    DialogPlaces placed{{}, columns.at({dialogTemplate.cx, frameRight}), rowAt(rows, dialogTemplate.cy)};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        Place& place = places[i];
        place.column = columns.at(leftEdge(controls[i]));
        place.width = std::max(1, columns.at(rightEdge(controls[i])) - place.column);
        // A button or an edit keeps its own size where the columns around it stretch.
        if (fillsItsPlace(controls[i]) && !takesRows(controls[i])) {
            const DialogItemTemplate& item = *controls[i].item;
            const int ownWidth = floorDivide(item.x + item.cx, 4) - floorDivide(item.x, 4);
            place.width = std::min(place.width, std::max({1, ownWidth, cells[i]}));
        }
        placed.width = std::max(placed.width, place.column + place.width);
        placed.height = std::max(placed.height, place.row + place.height);
    }
    placed.places = std::move(places);
    return placed;
}
