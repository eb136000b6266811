// Where the controls of a dialog go in the terminal. A column is a quarter of the
// average character width the template was made for, four dialog units; rows are
// coarser than the controls' eight-unit rhythm, so they follow the order and the
// spacing of the controls instead: positions a few units apart share a row (a
// label lines up with the taller edit beside it), farther ones never do, and equal
// spacing gives equal gaps.
#pragma once

#include <vector>

#include "host/cli/terminal_controls.h"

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

DialogPlaces placeControls(const DialogTemplate& dialogTemplate, const std::vector<ControlView>& controls);
