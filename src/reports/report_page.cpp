/*
 * Draws the parts shared by report pages at fixed coordinates on the canvas's current page. The
 * title, page number and signature select their own font size, so a caller that draws after them
 * must select its size again.
 */
#include "reports/report_page.h"

#include <algorithm>

#include "reports/line_break.h"

namespace folioset::reports {

void DrawTitle(ReportCanvas& canvas, U16View title) {
  canvas.SelectFont(20);
  canvas.SetGray(0);
  double width = canvas.TextWidth(title);
  canvas.TextOut((canvas.PageWidth() - width) / 2, 100, title);
}

void DrawPageNumber(ReportCanvas& canvas, int number) {
  canvas.SelectFont(16);
  canvas.TextOut(canvas.PageWidth() - 50, canvas.PageHeight() - 27, ToU16(std::to_string(number)));
}

int DrawHeadLine(ReportCanvas& canvas, int x, int y, U16View label, U16View value, int step) {
  const double right = canvas.PageWidth() - x;
  const double indent = canvas.TextWidth(label);
  if (x + indent + canvas.TextWidth(value) <= right) {
    canvas.TextOut(x, y, U16(label) + U16(value));
    return 0;
  }
  canvas.TextOut(x, y, label);
  // The value is broken to the width left after the label. For example, four lines with step 15
  // return 45, the extra height the following head lines move down by.
  const std::vector<U16> lines = BreakLines(canvas, value, right - x - indent);
  for (size_t i = 0; i < lines.size(); ++i)
    canvas.TextOut(x + indent, y + step * static_cast<int>(i), lines[i]);
  return step * std::max(static_cast<int>(lines.size()) - 1, 0);
}

void AddNumberedPage(ReportCanvas& canvas, int number) {
  canvas.AddPage();
  DrawPageNumber(canvas, number);
}

void DrawQrPicture(ReportCanvas& canvas, const std::string& folder) {
  int index = -1;
  // The index is used only after AddJpegFile succeeds; a failed load throws before anything is
  // drawn.
  if (!canvas.AddJpegFile(folder + "/ewm.jpg", index)) throw QrPictureError();
  canvas.DrawImage(index, 450, 100, 60, 60);
}

void DrawSignature(ReportCanvas& canvas, const SignatureBlock& block, int baseY) {
  canvas.SelectFont(block.size);
  canvas.TextOut(380, baseY, block.label + u"：");
  canvas.TextOut(block.dateX, baseY + 20, u"日期：" + block.date);
  if (block.solidDash) canvas.SetDash("[ ] 0");
  // The signing line runs halfway between the label and the date line.
  canvas.MoveTo(440, baseY + 10);
  canvas.LineTo(510, baseY + 10);
  canvas.Stroke();
}

}  // namespace folioset::reports
