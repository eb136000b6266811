// Where the controls of a dialog go in the terminal. A column is a quarter of the
// average character width the template was made for, four dialog units; rows are
// coarser than the controls' eight-unit rhythm, so they follow the order and the
// spacing of the controls instead: positions a few units apart share a row (a
// label lines up with the taller edit beside it), farther ones never do, and equal
// spacing gives equal gaps.
//
// Terminal cells are coarser than the font the template was laid out for, so a
// text can need more columns than its control has. Columns then stretch: where
// two controls share a row, the right one starts after the left one's text, a
// blank and the cell where its focus or disabled mark goes; a control inside a
// frame keeps its mark's cell from the left side and a blank from the right one,
// and the frame its whole label. Everything to the right of a stretch moves with
// it, so that controls in a column stay lined up; a button or an edit keeps its
// own width.
#pragma once

#include <vector>

#include "host/terminal/terminal_controls.h"

// In the client area: the dialog without its frame.
struct Place {
    int row, column, width, height;
};

struct DialogPlaces {
    std::vector<Place> places;  // one for each control, in their order
    int width, height;          // of the client area, taking in every control
};

bool isFrame(const ControlView& control);
// A frame, or a label more than one line high.
bool takesRows(const ControlView& control);

// `cells` holds, for each control, the cells its text needs on its row: a frame's
// label with its corners, a one-row control's line at its narrowest, 0 for a
// control that only fills its place.
DialogPlaces placeControls(const DialogTemplate& dialogTemplate, const std::vector<ControlView>& controls,
                           const std::vector<int>& cells);
