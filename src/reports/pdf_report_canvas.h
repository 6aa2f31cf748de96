#pragma once
// The report canvas over the PDF writer: draws on the current page of a TPDFDocument that
// is generating.
#include <string>
#include <unordered_map>

#include "pdf/pdf_document.h"
#include "reports/report_canvas.h"

namespace folioset::reports {

class PdfReportCanvas final : public ReportCanvas {
 public:
  explicit PdfReportCanvas(TPDFDocument& doc);

  void SelectFont(double size) override;
  void SetGray(double gray) override;
  void SetLineWidth(double width) override;
  void SetDash(std::string_view pattern) override;
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void Rectangle(double x1, double y1, double x2, double y2) override;
  void Stroke() override;
  void TextOut(double x, double y, U16View text) override;
  void TextInRect(TRect rect, U16View text, int hAlign, int vAlign) override;
  double TextWidth(U16View text) override;
  double CharWidth(char16_t c) override;
  int PageWidth() override;
  int PageHeight() override;
  void AddPage() override;
  void SelectPage(int index) override;
  bool AddJpegFile(const std::string& path, int& index) override;
  void DrawImage(int index, double x, double y, double w, double h) override;

 private:
  TPDFPage& Page() { return doc_.CurrentPage(); }
  // The page takes 8-bit text in the system code page.
  static std::string Ansi(U16View text);

  TPDFDocument& doc_;
  std::string face_;
  double size_ = 0;  // the size last selected
  // Character widths at a size of 1: line breaking measures the same characters again and
  // again, and a width grows with the size.
  std::unordered_map<char16_t, double> unitWidths_;
};

}  // namespace folioset::reports
