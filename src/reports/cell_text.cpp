#include "reports/cell_text.h"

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
  for (int i = 0; i < Len(text); ++i) {
    canvas.TextOut(x0 + 1 + 7 * (i % per), y0 + 1 + 7 * (i / per), text.substr(i, 1));
  }
  canvas.SelectFont(7);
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
    {28, 9, 7, 1, 1, 9, 9},   {40, 8, 8, 1, 1, 8, 8},     {45, 7, 9, 2, 0, 7, 7},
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
