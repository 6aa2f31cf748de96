#pragma once
// Cell text fitting shared by the tables. Nothing here measures text: lines are cut by
// character counts (UTF-16 code units) and placed by fixed steps.
#include <vector>

#include "reports/report_canvas.h"

namespace folioset::reports {

// Splits a text into lines of `perLine` characters and centres them in the band of the
// summary row that starts at y offset + 260, between left and right, in the current font.
void DrawCellLines(ReportCanvas& canvas, U16View text, int lineCount, int offset, int perLine,
                   int step, int left, int right);

// Spreads a long text over a cell one character at a time on a 7-point grid of
// width div 7 characters a line. Leaves 7 pt selected. Raises when a character has no room
// (width below 7).
void DrawCharGrid(ReportCanvas& canvas, U16View text, int x0, int y0, int width);

// Shrinks a text into the fixed delivery-place cell by length bands, one character at a
// time; a text of more than 207 characters is not drawn. Leaves 9 pt selected.
void DrawSquareCellText(ReportCanvas& canvas, U16View text, int x0, int y0);

// A number or amount ("1,234.50", "-12", "95%"): drawn whole on one line, never split.
bool IsNumberText(U16View text);

// One line of a cell as a layout places it: centred in `rect`, the font size standing for
// the line height.
struct CellLine {
  TRect rect;
  U16 text;
};

// Draws `lines` as laid out when every one lies inside `cell`, in its width too, and no two
// come closer than the type size `size` (the current font). Otherwise the lines would collide: the whole text
// goes in lines of `perLine` characters (more when smaller type leaves room), at least the
// type size apart and centred in the cell, in smaller type when they need more height than
// the cell has. Leaves `size` selected.
void DrawLinesInCell(ReportCanvas& canvas, TRect cell, const std::vector<CellLine>& lines,
                     U16View whole, int perLine, double size);

}  // namespace folioset::reports
