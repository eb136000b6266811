// A grid of character cells that the terminal user draws into, turned into plain
// text (what a screen capture without colours shows) or into ANSI sequences.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win16/types.h"

namespace cellAttribute {
constexpr BYTE reverse = 0x01;
constexpr BYTE faint = 0x02;
constexpr BYTE underline = 0x04;
}  // namespace cellAttribute

struct Cell {
    char glyph = ' ';
    BYTE attributes = 0;
};

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<Cell> cells;  // row by row
    int cursorRow = 0;
    int cursorColumn = 0;
};

Canvas makeCanvas(int width, int height);
// The cell, or nullptr outside the canvas.
Cell* cellAt(Canvas& canvas, int row, int column);
const Cell* cellAt(const Canvas& canvas, int row, int column);

// Writes the text from (row, column) on, clipped to the canvas. Bytes that a
// terminal would take as controls, and those beyond ASCII, are shown as '?', so
// that no text can move the cursor or change the terminal's state.
void putText(Canvas& canvas, int row, int column, std::string_view text, BYTE attributes = 0);
void addAttributes(Canvas& canvas, int row, int column, int count, BYTE attributes);
// A frame of '+', '-' and '|' with the label (trimmed) in its top line, from
// column left + 3 on; returns how much of the label fits.
int putFrame(Canvas& canvas, int top, int left, int bottom, int right, std::string_view label);

// The text in lines of at most `width` characters, broken between words where
// possible; a line break in the text always breaks.
std::vector<std::string> wrapText(std::string_view text, int width);

// For a terminal lower than the drawing: takes out rows that hold nothing but
// blanks and frame sides, one at a time from the longest run of them, until the
// canvas has at most `rows` rows or there is no such row left.
void fitToRows(Canvas& canvas, int rows);

// The rows as plain text, trailing blanks removed.
std::vector<std::string> canvasLines(const Canvas& canvas);
// Draws the canvas at the top left of a cleared screen, clipped to `rows` and
// `columns` (0: no limit), and leaves the cursor at the canvas cursor.
std::string canvasAnsi(const Canvas& canvas, int rows, int columns);
