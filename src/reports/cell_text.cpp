#include "reports/cell_text.h"

#include <algorithm>
#include <cmath>

#include "reports/line_break.h"

namespace folioset::reports {

void DrawCellLines(ReportCanvas& canvas, U16View text, int lineCount, int offset, int perLine,
                   int step, int left, int right) {
  if (lineCount <= 1) {
    canvas.TextInRect({left, offset + 260, right, offset + 300}, text, kAlignCentre, kAlignCentre);
  } else if (lineCount == 2) {
    const std::vector<U16> lines = ChunkLines(text, perLine, 2);
    canvas.TextInRect({left, offset + 255, right, offset + 295}, lines[0], kAlignCentre,
                      kAlignCentre);
    canvas.TextInRect({left, offset + 255, right, offset + 313}, lines[1], kAlignCentre,
                      kAlignCentre);
  } else {
    const std::vector<U16> lines = ChunkLines(text, perLine, lineCount);
    for (int f = 0; f < lineCount; ++f) {
      canvas.TextInRect({left, offset + 260 + step * f, right, offset + 280 + step * f}, lines[f],
                        kAlignCentre, kAlignCentre);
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
  std::vector<U16> lines = BreakLines(canvas, text, width - 2 * kCellPad);
  canvas.SelectFont(7);
  return lines;
}

void DrawGridLines(ReportCanvas& canvas, const std::vector<U16>& lines, int from, int count, int x0,
                   int y0, int width) {
  const double size = GridSize(width);
  canvas.SelectFont(size);
  const int end = std::min(static_cast<int>(lines.size()), from + count);
  for (int i = std::max(from, 0); i < end; ++i)
    canvas.TextOut(x0 + kCellPad, y0 + kCellPad + (7 - size) / 2 + kGridStep * (i - from),
                   lines[i]);
  canvas.SelectFont(7);
}

void DrawCharGrid(ReportCanvas& canvas, U16View text, int x0, int y0, int width) {
  if (!text.empty() && width < 7)
    throw ReportError("Column width " + std::to_string(width) +
                      " is too narrow for one character (at least 7)");
  const std::vector<U16> lines = GridLines(canvas, text, width);
  DrawGridLines(canvas, lines, 0, static_cast<int>(lines.size()), x0, y0, width);
}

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

void DrawLinesInCell(ReportCanvas& canvas, TRect cell, const std::vector<CellLine>& lines,
                     U16View whole, int perLine, double size) {
  const double height = cell.Bottom - cell.Top;
  std::vector<double> tops;
  bool fits = true;
  for (const CellLine& line : lines) {
    if (line.text.empty()) continue;
    const double top = line.rect.Top + (line.rect.Bottom - line.rect.Top - size) / 2;
    if (top < cell.Top + 0.5 || top + size > cell.Bottom - 0.5) fits = false;
    if (canvas.TextWidth(line.text) > cell.Right - cell.Left - 3) fits = false;
    for (double other : tops)
      if (std::abs(other - top) < size - 0.01) fits = false;
    tops.push_back(top);
  }
  if (fits) {
    for (const CellLine& line : lines)
      canvas.TextInRect(line.rect, line.text, kAlignCentre, kAlignCentre);
    return;
  }
  const int length = Len(whole);
  if (length == 0) return;
  // Whole-point line steps keep the lines exactly where they are meant on the integer
  // rectangles of the canvas.
  double s = size;
  int per = std::max(perLine, 1);
  int count = CeilDiv(length, per);
  while (count * std::ceil(s) > height - 2 && s > 3) {
    s = std::max(3.0, s - 0.5);
    per = std::max(per, static_cast<int>((cell.Right - cell.Left - 3) / s));
    count = CeilDiv(length, per);
  }
  const int step = std::max(static_cast<int>(std::ceil(s)),
                            std::min(static_cast<int>(s * 1.15),
                                     static_cast<int>((height - 2) / count)));
  const int first = cell.Top + static_cast<int>((height - step * count) / 2);
  canvas.SelectFont(s);
  const std::vector<U16> chunks = ChunkLines(whole, per, count);
  for (int i = 0; i < count; ++i) {
    const int top = first + step * i;
    canvas.TextInRect({cell.Left, top, cell.Right, top + step}, chunks[i], kAlignCentre,
                      kAlignCentre);
  }
  canvas.SelectFont(size);
}

FittedLines FitLines(ReportCanvas& canvas, U16View text, TRect box, double size, double step) {
  const double width = box.Right - box.Left - 2 * kCellPad;
  const double height = box.Bottom - box.Top - 2 * kCellPad;
  FittedLines fitted{size, step, {}};
  for (;;) {
    canvas.SelectFont(fitted.size);
    fitted.lines = BreakLines(canvas, text, width);
    if (fitted.Height() <= height || fitted.size <= 3) return fitted;
    fitted.size = std::max(3.0, fitted.size - 0.5);
    fitted.step = step * fitted.size / size;
  }
}

void DrawCentredLines(ReportCanvas& canvas, const FittedLines& fitted, TRect box) {
  canvas.SelectFont(fitted.size);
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
  canvas.SelectFont(9);
}

}  // namespace folioset::reports
