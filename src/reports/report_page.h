#pragma once
// The parts every report page shares: the centred title, page numbers, the QR picture and
// the signature block.
#include <stdexcept>
#include <string>

#include "reports/report_canvas.h"

namespace folioset::reports {

// The QR picture could not be loaded; the export answers "二维码加载失败！".
class QrPictureError : public std::runtime_error {
 public:
  QrPictureError() : std::runtime_error("QR picture") {}
};

// 20 pt, gray 0, centred on the page with the top of the line at y 100.
void DrawTitle(ReportCanvas& canvas, U16View title);

// 16 pt, the number at (page width - 50, page height - 27).
void DrawPageNumber(ReportCanvas& canvas, int number);
// Appends a page, makes it current and gives it its number.
void AddNumberedPage(ReportCanvas& canvas, int number);

// Adds folder + "/ewm.jpg" and draws it on the current page at (450, 100), 60 x 60;
// raises QrPictureError when the picture does not load.
void DrawQrPicture(ReportCanvas& canvas, const std::string& folder);

// One line of the page head: the label and its value at (x, y) in the current font. A line
// that would run past the right margin (as wide as x) wraps there, the further lines
// indented by the label's width and `step` apart. Returns how much lower the head lines
// after it must go (0 when it fits on one line).
int DrawHeadLine(ReportCanvas& canvas, int x, int y, U16View label, U16View value, int step);

struct SignatureBlock {
  U16 label;  // followed by "："
  U16 date;   // after "日期："
  double size = 9;
  int dateX = 401;
  bool solidDash = false;  // set the dash pattern "[ ] 0" before the line
};

// The label at (380, base), the date line at (dateX, base + 20) and a line from x 440 to
// 510 at base + 10.
void DrawSignature(ReportCanvas& canvas, const SignatureBlock& block, int baseY);

}  // namespace folioset::reports
