/*
 * Draws text and frames into a grid of character cells, and turns the grid into plain lines or
 * ANSI sequences. Drawing goes through cellAt, which gives nullptr outside the grid, so whatever
 * falls outside is clipped. A caller makes the canvas, draws, may take out empty rows with
 * fitToRows, and then asks for canvasLines or canvasAnsi. Wrapping works on plain strings and
 * needs no canvas.
 */
#include "host/terminal/terminal_canvas.h"

#include <algorithm>

namespace {

char shownGlyph(char c) {
    unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F ? c : '?';
}

std::string_view trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string selectGraphics(BYTE attributes) {
    // The leading 0 clears what was set before, so each sequence states the whole set: reverse
    // with underline is "0;7;4", and no attributes is a plain reset.
    std::string sequence = "\x1b[0";
    if (attributes & cellAttribute::reverse) sequence += ";7";
    if (attributes & cellAttribute::faint) sequence += ";2";
    if (attributes & cellAttribute::underline) sequence += ";4";
    return sequence + "m";
}

std::string moveTo(int row, int column) {
    // Terminals count rows and columns from 1, the canvas from 0.
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// Appends the paragraph's lines, each at most `width` long.
void wrapParagraph(std::string_view paragraph, std::size_t width, std::vector<std::string>& lines) {
    std::string line;
    for (std::size_t at = paragraph.find_first_not_of(' '); at != std::string_view::npos;
         at = paragraph.find_first_not_of(' ', at)) {
        // After the last word find gives npos, which min turns into the paragraph's end.
        std::size_t end = std::min(paragraph.find(' ', at), paragraph.size());
        std::string_view word = paragraph.substr(at, end - at);
        at = end;
        // The 1 is the blank between words: "hello world" fits a width of 11 and breaks at 10.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        // `line` is empty whenever this loop runs, since a word this long has just pushed it out
        // above. At width 4, "abcdefghij" gives "abcd" and "efgh", and "ij" stays open for the
        // next word. A width of 0 would never end.
        while (word.size() > width) {  // a word longer than a line is cut
            lines.emplace_back(word.substr(0, width));
            word.remove_prefix(width);
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    // Added even when empty, so a blank paragraph keeps its line.
    lines.push_back(line);
}

}  // namespace

Canvas makeCanvas(int width, int height) {
    Canvas canvas;
    canvas.width = std::max(width, 0);
    canvas.height = std::max(height, 0);
    canvas.cells.resize(std::size_t(canvas.width) * std::size_t(canvas.height));
    return canvas;
}

Cell* cellAt(Canvas& canvas, int row, int column) {
    if (row < 0 || row >= canvas.height || column < 0 || column >= canvas.width) return nullptr;
    return &canvas.cells[std::size_t(row) * std::size_t(canvas.width) + std::size_t(column)];
}

const Cell* cellAt(const Canvas& canvas, int row, int column) {
    return cellAt(const_cast<Canvas&>(canvas), row, column);
}

void putText(Canvas& canvas, int row, int column, std::string_view text, BYTE attributes) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Replaces the cell's attributes too, so addAttributes has to come after the text it
        // marks.
        if (Cell* cell = cellAt(canvas, row, column + int(i))) *cell = {shownGlyph(text[i]), attributes};
    }
}

void addAttributes(Canvas& canvas, int row, int column, int count, BYTE attributes) {
    for (int i = 0; i < count; ++i) {
        if (Cell* cell = cellAt(canvas, row, column + i)) cell->attributes |= attributes;
    }
}

int putFrame(Canvas& canvas, int top, int left, int bottom, int right, std::string_view label) {
    const int inside = right - left - 1;
    putText(canvas, top, left, "+" + std::string(std::size_t(std::max(inside, 0)), '-') + "+");
    putText(canvas, bottom, left, "+" + std::string(std::size_t(std::max(inside, 0)), '-') + "+");
    for (int row = top + 1; row < bottom; ++row) {
        putText(canvas, row, left, "|");
        putText(canvas, row, right, "|");
    }
    // The 4 columns are a dash and a blank on each side: 10 columns inside the frame leave 6 for
    // the label.
    std::string_view shown = trimmed(label).substr(0, std::size_t(std::max(inside - 4, 0)));
    if (shown.empty()) return 0;
    putText(canvas, top, left + 2, " " + std::string(shown) + " ");
    return int(shown.size());
}

std::vector<std::string> wrapText(std::string_view text, int width) {
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\t', ' ');
    // With '\r' gone, "\r\n" counts as one break.
    flat.erase(std::remove(flat.begin(), flat.end(), '\r'), flat.end());
    std::vector<std::string> lines;
    // At least 1, which wrapParagraph needs to finish.
    const std::size_t lineWidth = std::size_t(std::max(width, 1));
    std::size_t at = 0;
    while (true) {
        std::size_t end = flat.find('\n', at);
        wrapParagraph(std::string_view(flat).substr(at, end == std::string::npos ? std::string::npos : end - at),
                      lineWidth, lines);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

void fitToRows(Canvas& canvas, int rows) {
    // The top and bottom of a frame hold '+' and '-', so they are never taken for empty; a blank
    // with an attribute counts as content too.
    const auto empty = [&canvas](int row) {
        for (int column = 0; column < canvas.width; ++column) {
            const Cell& cell = *cellAt(canvas, row, column);
            if ((cell.glyph != ' ' && cell.glyph != '|') || cell.attributes != 0) return false;
        }
        return true;
    };
    while (canvas.height > rows) {
        int best = -1, bestLength = 0;
        for (int row = 0, length = 0; row < canvas.height; ++row) {
            length = empty(row) ? length + 1 : 0;
            // The strict comparison picks the first of equally long runs. Taking one row per pass
            // evens the gaps out: runs of 3 and 2 become 2 and 2, then 1 and 2, then 1 and 1.
            if (length > bestLength) {
                best = row;
                bestLength = length;
            }
        }
        if (best < 0) return;
        const auto at = canvas.cells.begin() + std::ptrdiff_t(best) * canvas.width;
        canvas.cells.erase(at, at + canvas.width);
        --canvas.height;
        // A cursor below the removed row moves up with its own row.
        if (canvas.cursorRow > best) --canvas.cursorRow;
    }
}

std::vector<std::string> canvasLines(const Canvas& canvas) {
    std::vector<std::string> lines;
    for (int row = 0; row < canvas.height; ++row) {
        std::string line;
        for (int column = 0; column < canvas.width; ++column) line += cellAt(canvas, row, column)->glyph;
        // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string canvasAnsi(const Canvas& canvas, int rows, int columns) {
    const int shownRows = rows > 0 ? std::min(rows, canvas.height) : canvas.height;
    const int shownColumns = columns > 0 ? std::min(columns, canvas.width) : canvas.width;
    std::string out = "\x1b[0m\x1b[H\x1b[J";
    for (int row = 0; row < shownRows; ++row) {
        // Each row is placed by its own move and not by a line break, so a row as wide as the
        // terminal cannot push the next one down.
        out += moveTo(row, 0);
        BYTE current = 0;
        for (int column = 0; column < shownColumns; ++column) {
            const Cell& cell = *cellAt(canvas, row, column);
            if (cell.attributes != current) out += selectGraphics(current = cell.attributes);
            out += cell.glyph;
        }
        // Ends the row without attributes, which is what `current` = 0 assumes at the start of the
        // next.
        if (current != 0) out += selectGraphics(0);
    }
    // The cursor may lie in a part that was clipped away. The inner max keeps the upper bound at 0
    // or more for an empty canvas.
    out += moveTo(std::clamp(canvas.cursorRow, 0, std::max(shownRows - 1, 0)),
                  std::clamp(canvas.cursorColumn, 0, std::max(shownColumns - 1, 0)));
    return out;
}
