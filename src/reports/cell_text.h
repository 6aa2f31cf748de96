#pragma once
// Cell text fitting shared by the tables: how a value too long for one line is set inside its
// cell. Long texts are broken by their width as measured in the current type (line_break.h:
// Latin words whole, no line beginning with a closing mark) and set in smaller type where a
// cell is too narrow or too low for them; lines a layout placed that would leave their cell or
// run into each other are laid again inside it. Numbers and amounts stay whole on one line.
// Only the summary row's fixed bands still cut lines by character counts (UTF-16 code units),
// each cut moved back so that it splits no Latin word and strands no mark (ChunkLines).
#include <vector>

#include "reports/report_canvas.h"

namespace folioset::reports {

// Centres a cell's lines in the band of the summary row that starts at y `top`, between left
// and right, in the current font: one line in the band's first 40 points, two lines 9 apart,
// three or more `step` apart from the band's top.
void DrawCellLines(ReportCanvas& canvas, const std::vector<U16>& lines, int top, int step, int left,
                   int right);

// Text keeps this far from a cell's rules (1.5 pt off the ink of a 1-pt rule).
inline constexpr double kCellPad = 2;
// The line step of a long cell text.
inline constexpr int kGridStep = 7;

// A long cell text in lines of 7-point type as wide as the cell holds inside its padding
// (Latin words whole, no line beginning with a closing mark). Leaves 7 pt selected (smaller
// in a cell too narrow for one 7-point character).
std::vector<U16> GridLines(ReportCanvas& canvas, U16View text, int width);
// Draws `count` of those lines from line `from` (from 0) down from the cell top y0,
// 7 points apart, left-aligned inside the padding. Leaves 7 pt selected.
void DrawGridLines(ReportCanvas& canvas, const std::vector<U16>& lines, int from, int count, int x0,
                   int y0, int width);
// How high a cell must be for `lines` grid lines.
inline int GridHeight(int lines) { return kGridStep * lines + 2 * static_cast<int>(kCellPad); }

// Spreads a long text over a cell in 7-point lines (GridLines, DrawGridLines). Raises when a
// character has no room (width below 7).
void DrawCharGrid(ReportCanvas& canvas, U16View text, int x0, int y0, int width);

// Shrinks a text into the fixed delivery-place cell (75 wide) by length bands, in lines set
// by width. A text of more than 207 characters has no band: it draws nothing here, and the
// price-item layout sets it in grid lines in a cell that grows. Leaves 9 pt selected.
void DrawSquareCellText(ReportCanvas& canvas, U16View text, int x0, int y0);

// A number or amount ("1,234.50", "-12", "95%"): drawn whole on one line, never split.
bool IsNumberText(U16View text);

// A text set to fit a box inside its padding: broken where it is wider than the box, in the
// size asked or smaller (3 pt at the least) when its lines need more height than the box
// has, the line step shrinking with the type.
struct FittedLines {
  double size = 0;
  double step = 0;
  std::vector<U16> lines;
  double Height() const {
    return lines.empty() ? 0 : step * static_cast<double>(lines.size() - 1) + size;
  }
};
// Leaves the fitted size selected.
FittedLines FitLines(ReportCanvas& canvas, U16View text, TRect box, double size, double step);
// Draws fitted lines as one block centred in `box`, each line centred across it. Leaves
// their size selected.
void DrawCentredLines(ReportCanvas& canvas, const FittedLines& fitted, TRect box);

}  // namespace folioset::reports
