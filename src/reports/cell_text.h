#pragma once
// Cell text fitting shared by the tables. Nothing here measures text: lines are cut by
// character counts (UTF-16 code units) and placed by fixed steps.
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

}  // namespace folioset::reports
