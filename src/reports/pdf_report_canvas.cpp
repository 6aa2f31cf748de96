#include "reports/pdf_report_canvas.h"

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

void PdfReportCanvas::SelectFont(double size) { Page().SelectFont(face_, 0, kSystemCharset, size); }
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

void PdfReportCanvas::TextInRect(TRect rect, U16View text, int hAlign, int vAlign) {
  if (text.empty()) return;
  Page().TextInRect(rect, Ansi(text), hAlign, vAlign);
}

double PdfReportCanvas::TextWidth(U16View text) {
  if (text.empty()) return 0;
  return Page().TextWidth(Ansi(text));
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
