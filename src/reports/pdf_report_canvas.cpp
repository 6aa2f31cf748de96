/*
 * Passes the report canvas's drawing calls to the current page of the PDF document, converting
 * each UTF-16 text to the system 8-bit code page first. The size last selected is kept so that
 * TextInRect can shrink an overwide text and then restore the size, and so that CharWidth can
 * scale widths it caches at size 1. AddJpegFile gives an image index that DrawImage later places.
 */
#include "reports/pdf_report_canvas.h"

#include <cmath>
#include <utility>

#include "common/text.h"
#include "pdf/pdf_image.h"
#include "pdf/pdf_page.h"

namespace folioset::reports {

namespace {
constexpr int kSystemCharset = 1;  // the system default character set
}

PdfReportCanvas::PdfReportCanvas(TPDFDocument& doc)
    : doc_(doc), face_(common::utf8ToAnsi("宋体")) {}

std::string PdfReportCanvas::Ansi(U16View text) { return common::utf8ToAnsi(ToUtf8(text)); }

void PdfReportCanvas::SelectFont(double size) {
  size_ = size;
  Page().SelectFont(face_, 0, kSystemCharset, size);
}
void PdfReportCanvas::SetGray(double gray) { Page().SetGray(gray); }
void PdfReportCanvas::SetLineWidth(double width) { Page().SetLineWidth(width); }
void PdfReportCanvas::SetDash(std::string_view pattern) { Page().SetDash(pattern); }
void PdfReportCanvas::MoveTo(double x, double y) { Page().MoveTo(x, y); }
void PdfReportCanvas::LineTo(double x, double y) { Page().LineTo(x, y); }
void PdfReportCanvas::Rectangle(double x1, double y1, double x2, double y2) {
  Page().Rectangle(x1, y1, x2, y2);
}
void PdfReportCanvas::Stroke() { Page().Stroke(); }

void PdfReportCanvas::TextOut(double x, double y, U16View text) {
  if (text.empty()) return;
  Page().TextOut(x, y, 0, Ansi(text));
}

// A text wider than its cell would run over the cell's rules into the next column: it is
// drawn in smaller type that fits, keeping its line's middle. Text aligned to a side keeps
// off that side's rule.
void PdfReportCanvas::TextInRect(TRect rect, U16View text, int hAlign, int vAlign) {
  if (text.empty()) return;
  if (rect.Left > rect.Right) std::swap(rect.Left, rect.Right);
  if (rect.Top > rect.Bottom) std::swap(rect.Top, rect.Bottom);
  constexpr double kPad = 2;  // 1.5 pt off the ink of a 1-pt rule
  const std::string ansi = Ansi(text);
  const double room = rect.Right - rect.Left - 2 * kPad;
  double width = Page().TextWidth(ansi);
  // Shrinking needs positive room. A cell no wider than its padding keeps full size. Example: room
  // 40, width 50, size 7 gives size 5.6.
  const bool shrink = room > 0 && width > room;
  if (shrink) {
    Page().SelectFont(face_, 0, kSystemCharset, size_ * room / width);
    width = Page().TextWidth(ansi);
  }
  if (hAlign == kAlignCentre) {
    Page().TextInRect(rect, ansi, hAlign, vAlign);
  } else {
    // The text box is floored and ceiled to whole points around the measured text, so the page's
    // start alignment lands it at x.
    const double x = hAlign == kAlignEnd ? rect.Right - kPad - width : rect.Left + kPad;
    Page().TextInRect({static_cast<int>(std::floor(x)), rect.Top,
                       static_cast<int>(std::ceil(x + width)), rect.Bottom},
                      ansi, kAlignStart, vAlign);
  }
  // Restores the selected size so later measuring and drawing use it again.
  if (shrink) Page().SelectFont(face_, 0, kSystemCharset, size_);
}

double PdfReportCanvas::TextWidth(U16View text) {
  if (text.empty()) return 0;
  return Page().TextWidth(Ansi(text));
}

double PdfReportCanvas::CharWidth(char16_t c) {
  // With no size selected, the width is measured directly and not cached, since dividing by zero
  // would give a useless unit width.
  if (size_ <= 0) return TextWidth(U16View(&c, 1));
  auto it = unitWidths_.find(c);
  // Example: a width of 3.5 at size 7 is stored as 0.5 and returned as 4.5 at size 9.
  if (it == unitWidths_.end()) it = unitWidths_.emplace(c, TextWidth(U16View(&c, 1)) / size_).first;
  return it->second * size_;
}

int PdfReportCanvas::PageWidth() { return Page().Width(); }
int PdfReportCanvas::PageHeight() { return Page().Height(); }
void PdfReportCanvas::AddPage() { doc_.AddPage(); }
void PdfReportCanvas::SelectPage(int index) { doc_.SelectPage(index); }

bool PdfReportCanvas::AddJpegFile(const std::string& path, int& index) {
  try {
    index = doc_.AddImageFile(path, icJPEG, -1, false, -1);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void PdfReportCanvas::DrawImage(int index, double x, double y, double w, double h) {
  Page().DrawImage(index, x, y, w, h, 0);
}

}  // namespace folioset::reports
