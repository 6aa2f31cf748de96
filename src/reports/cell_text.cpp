#include "reports/cell_text.h"

#include <algorithm>
#include <cmath>

namespace folioset::reports {

void DrawCellLines(ReportCanvas& canvas, U16View text, int lineCount, int offset, int perLine,
                   int step, int left, int right) {
  if (lineCount <= 1) {
    canvas.TextInRect({left, offset + 260, right, offset + 300}, text, kAlignCentre, kAlignCentre);
  } else if (lineCount == 2) {
    canvas.TextInRect({left, offset + 255, right, offset + 295}, Copy(text, 1, perLine),
                      kAlignCentre, kAlignCentre);
    canvas.TextInRect({left, offset + 255, right, offset + 313}, Rest(text, perLine + 1),
                      kAlignCentre, kAlignCentre);
  } else {
    for (int f = 0; f < lineCount; ++f) {
      canvas.TextInRect({left, offset + 260 + step * f, right, offset + 280 + step * f},
                        Copy(text, f * perLine + 1, perLine), kAlignCentre, kAlignCentre);
    }
  }
}

void DrawCharGrid(ReportCanvas& canvas, U16View text, int x0, int y0, int width) {
  canvas.SelectFont(7);
  int per = width / 7;
  if (!text.empty() && per <= 0)
    throw ReportError("Column width " + std::to_string(width) +
                      " is too narrow for one character (at least 7)");
  // A full line of 7-point characters would reach the right rule when the width leaves less
  // than a point beside it: the characters are drawn that little bit smaller on the same grid.
  const double room = width - 2.5;
  const bool smaller = per > 0 && 7.0 * per > room;
  if (smaller) canvas.SelectFont(room / per);
  for (int i = 0; i < Len(text); ++i) {
    canvas.TextOut(x0 + 1 + 7 * (i % per), y0 + 1 + 7 * (i / per), text.substr(i, 1));
  }
  canvas.SelectFont(7);
}

bool IsNumberText(U16View text) {
  bool digit = false;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') digit = true;
    else if (c != u'.' && c != u',' && c != u'-' && c != u'+' && c != u'%') return false;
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
    for (const CellLine& line : lines) canvas.TextInRect(line.rect, line.text, kAlignCentre, kAlignCentre);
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
                            std::min(static_cast<int>(s * 1.15), static_cast<int>((height - 2) / count)));
  const int first = cell.Top + static_cast<int>((height - step * count) / 2);
  canvas.SelectFont(s);
  for (int i = 0; i < count; ++i) {
    const int top = first + step * i;
    canvas.TextInRect({cell.Left, top, cell.Right, top + step}, Copy(whole, i * per + 1, per),
                      kAlignCentre, kAlignCentre);
  }
  canvas.SelectFont(size);
}

namespace {

struct SquareBand {
  int maxLength;
  double size;
  int perLine;
  int dx, dy;      // offset of the first character
  int stepX, stepY;
};

// Length bands of the delivery-place cell: smaller type for longer texts.
constexpr SquareBand kSquareBands[] = {
    {28, 9, 7, 1, 1, 9, 9},   {40, 8, 8, 1, 1, 8, 8},     {45, 7, 9, 2, 1, 7, 7},
    {66, 6, 11, 1, 1, 6, 6},  {104, 5, 13, 1, 1, 5, 5},   {169, 4, 17, 1, 1, 4, 4},
    {207, 3, 23, 1, 1, 3, 4},
};

}  // namespace

void DrawSquareCellText(ReportCanvas& canvas, U16View text, int x0, int y0) {
  const int length = Len(text);
  for (const SquareBand& band : kSquareBands) {
    if (length > band.maxLength) continue;
    canvas.SelectFont(band.size);
    for (int i = 0; i < length; ++i) {
      canvas.TextOut(x0 + band.dx + band.stepX * (i % band.perLine),
                     y0 + band.dy + band.stepY * (i / band.perLine), text.substr(i, 1));
    }
    break;
  }
  canvas.SelectFont(9);
}

}  // namespace folioset::reports
