#pragma once
// What the report layouts draw on: the current page of the document being generated, in page
// units from the top-left corner (points at 72 per inch). Every text is drawn in the face
// 宋体, no style, the system character set, at the size last selected; texts come as UTF-16
// and are converted to the system code page only when they reach the page.
//
// The writer implementation is PdfReportCanvas; tests record the calls instead.
#include <string_view>

#include "pdf/pdf_utils.h"
#include "reports/report_text.h"

namespace folioset::reports {

using folioset::TRect;

// Horizontal and vertical alignment of TextInRect.
enum Align : int { kAlignStart = 0, kAlignCentre = 1, kAlignEnd = 2 };

class ReportCanvas {
 public:
  virtual ~ReportCanvas() = default;

  virtual void SelectFont(double size) = 0;
  virtual void SetGray(double gray) = 0;
  virtual void SetLineWidth(double width) = 0;
  virtual void SetDash(std::string_view pattern) = 0;
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  // Adds a rectangle to the path; the next Stroke paints every path added since the last.
  virtual void Rectangle(double x1, double y1, double x2, double y2) = 0;
  virtual void Stroke() = 0;

  // One line of text with the top of the line at y.
  virtual void TextOut(double x, double y, U16View text) = 0;
  // One line placed in a rectangle; the font size stands for the line height.
  virtual void TextInRect(TRect rect, U16View text, int hAlign, int vAlign) = 0;
  virtual double TextWidth(U16View text) = 0;
  // Width of one character in the current font; texts are as wide as their characters.
  virtual double CharWidth(char16_t c) { return TextWidth(U16View(&c, 1)); }

  virtual int PageWidth() = 0;
  virtual int PageHeight() = 0;
  // Appends a page and makes it current.
  virtual void AddPage() = 0;
  // Makes the page with this index (from 0) current.
  virtual void SelectPage(int index) = 0;

  // Adds a JPEG picture file to the document; false when it cannot be loaded.
  virtual bool AddJpegFile(const std::string& path, int& index) = 0;
  virtual void DrawImage(int index, double x, double y, double w, double h) = 0;
};

}  // namespace folioset::reports
