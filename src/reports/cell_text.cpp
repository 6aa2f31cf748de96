/*
 * Sets a cell's text inside report tables. Text is broken into lines with BreakLines, measured in
 * whatever type size is selected at the time. The lines are then drawn centred, left-aligned on a
 * padded grid, or shrunk until they fit a box. GridLines, DrawGridLines and DrawSquareCellText
 * select a fixed size (7 or 9) before returning, while FitLines and DrawCentredLines leave the
 * fitted size selected. GridLines and DrawGridLines must get the same width so that the lines are
 * drawn in the size they were measured in.
 */
#include "reports/cell_text.h"

#include <algorithm>

#include "reports/line_break.h"

namespace folioset::reports {

void DrawCellLines(ReportCanvas& canvas, const std::vector<U16>& lines, int top, int step, int left,
                   int right) {
  if (lines.size() == 1) {
    canvas.TextInRect({left, top, right, top + 40}, lines[0], kAlignCentre, kAlignCentre);
  } else if (lines.size() == 2) {
    canvas.TextInRect({left, top - 5, right, top + 35}, lines[0], kAlignCentre, kAlignCentre);
    canvas.TextInRect({left, top - 5, right, top + 53}, lines[1], kAlignCentre, kAlignCentre);
  } else {
    for (size_t f = 0; f < lines.size(); ++f) {
      // Each line gets its own 20-point rect, starting step*f below top.
      const int y = top + step * static_cast<int>(f);
      canvas.TextInRect({left, y, right, y + 20}, lines[f], kAlignCentre, kAlignCentre);
    }
  }
}

namespace {

// The type size of grid text in a cell of this width: 7 pt unless one character would not
// fit between the paddings.
double GridSize(int width) { return std::max(3.0, std::min(7.0, width - 2 * kCellPad)); }

}  // namespace

std::vector<U16> GridLines(ReportCanvas& canvas, U16View text, int width) {
  canvas.SelectFont(GridSize(width));
  // This is the same inner width that DrawGridLines pads by, so each line fits between the padding
  // when it is drawn.
  std::vector<U16> lines = BreakLines(canvas, text, width - 2 * kCellPad);
  canvas.SelectFont(7);
  return lines;
}

void DrawGridLines(ReportCanvas& canvas, const std::vector<U16>& lines, int from, int count, int x0,
                   int y0, int width) {
  const double size = GridSize(width);
  canvas.SelectFont(size);
  const int end = std::min(static_cast<int>(lines.size()), from + count);
  // Lines outside the vector are skipped, but placement still counts from `from`. The (7 - size)/2
  // term centres smaller type in the 7-point step: width 9 gives size 5 and a 1-point drop.
  for (int i = std::max(from, 0); i < end; ++i)
    canvas.TextOut(x0 + kCellPad, y0 + kCellPad + (7 - size) / 2 + kGridStep * (i - from),
                   lines[i]);
  canvas.SelectFont(7);
}

void DrawCharGrid(ReportCanvas& canvas, U16View text, int x0, int y0, int width) {
  // Empty text is accepted at any width.
  if (!text.empty() && width < 7)
    throw ReportError("Column width " + std::to_string(width) +
                      " is too narrow for one character (at least 7)");
  const std::vector<U16> lines = GridLines(canvas, text, width);
  DrawGridLines(canvas, lines, 0, static_cast<int>(lines.size()), x0, y0, width);
}

// True only with at least one digit and nothing but . , - + %, so "-" and "" give false.
bool IsNumberText(U16View text) {
  bool digit = false;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9')
      digit = true;
    else if (c != u'.' && c != u',' && c != u'-' && c != u'+' && c != u'%')
      return false;
  }
  return digit;
}

FittedLines FitLines(ReportCanvas& canvas, U16View text, TRect box, double size, double step) {
  const double width = box.Right - box.Left - 2 * kCellPad;
  const double height = box.Bottom - box.Top - 2 * kCellPad;
  FittedLines fitted{size, step, {}};
  for (;;) {
    canvas.SelectFont(fitted.size);
    fitted.lines = BreakLines(canvas, text, width);
    // At 3 pt the lines are returned even if they are still taller than the box.
    if (fitted.Height() <= height || fitted.size <= 3) return fitted;
    fitted.size = std::max(3.0, fitted.size - 0.5);
    // The step is scaled from the caller's values: with size 7 and step 9, a 6.5-point size gives
    // a step of about 8.36.
    fitted.step = step * fitted.size / size;
  }
}

void DrawCentredLines(ReportCanvas& canvas, const FittedLines& fitted, TRect box) {
  canvas.SelectFont(fitted.size);
  // A block taller than the box starts above its top.
  const double first = box.Top + (box.Bottom - box.Top - fitted.Height()) / 2;
  for (size_t i = 0; i < fitted.lines.size(); ++i) {
    const double width = canvas.TextWidth(fitted.lines[i]);
    canvas.TextOut(box.Left + (box.Right - box.Left - width) / 2,
                   first + fitted.step * static_cast<double>(i), fitted.lines[i]);
  }
}

namespace {

struct SquareBand {
  int maxLength;
  double size;
  int stepY;  // line step
};

// Length bands of the delivery-place cell: smaller type for longer texts.
constexpr SquareBand kSquareBands[] = {{28, 9, 9},  {40, 8, 8},  {45, 7, 7}, {66, 6, 6},
                                       {104, 5, 5}, {169, 4, 4}, {207, 3, 4}};

}  // namespace

void DrawSquareCellText(ReportCanvas& canvas, U16View text, int x0, int y0) {
  // The delivery-place cell is 75 points wide; its lines are set by width like any cell's.
  constexpr int kSquareWidth = 75;
  const int length = Len(text);
  for (const SquareBand& band : kSquareBands) {
    if (length > band.maxLength) continue;
    canvas.SelectFont(band.size);
    const std::vector<U16> lines = BreakLines(canvas, text, kSquareWidth - 2 * kCellPad);
    for (size_t i = 0; i < lines.size(); ++i)
      canvas.TextOut(x0 + kCellPad, y0 + kCellPad + band.stepY * static_cast<int>(i), lines[i]);
    break;
  }
  // 9 pt is reselected even when no band matched.
  canvas.SelectFont(9);
}

}  // namespace folioset::reports
