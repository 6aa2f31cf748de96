/*
 * Records every drawing call into public vectors so tests can check positions without rendering.
 * Each recorded entry is stamped with the page index in `current` and the font size in `size` at
 * the time of the call, so a layout's SelectFont and page calls decide what a later TextOut or
 * Rectangle records. Find, FindAll and BoxesOn only read these vectors and search them in drawing
 * order.
 */
#pragma once
// A report canvas that records what the layouts draw, for checking their arithmetic without
// the PDF writer. Text widths are 1 point per character per point of size, enough to tell
// centred from left-aligned placements.
#include <string>
#include <vector>

#include "reports/report_canvas.h"

namespace reports_test {

using folioset::TRect;
using folioset::reports::U16;
using folioset::reports::U16View;

struct Text {
  int page = 0;
  double size = 0;
  double x = 0, y = 0;  // TextOut position
  bool inRect = false;
  TRect rect;  // TextInRect rectangle
  int hAlign = 0, vAlign = 0;
  U16 text;
};

struct Box {
  int page = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Line {
  int page = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class RecordingCanvas final : public folioset::reports::ReportCanvas {
 public:
  std::vector<Text> texts;
  std::vector<Box> boxes;
  std::vector<Line> lines;
  std::vector<std::string> dashes;
  std::vector<int> pageNumbersDrawnOn;  // page index of each 16-pt text
  // Counts the first page as already open. Each AddPage makes the old count the current index, so
  // the first call selects index 1 and raises the count to 2.
  int pages = 1;
  int current = 0;
  // Until a layout calls SelectFont, text is recorded at 8 pt and measured at that size.
  double size = 8;
  bool imageFails = false;
  int images = 0;
  int strokes = 0;
  // Counts the lines and rectangles added since the last Stroke, which resets it to zero.
  int pendingPaths = 0;

  void SelectFont(double s) override { size = s; }
  void SetGray(double) override {}
  void SetLineWidth(double) override {}
  void SetDash(std::string_view pattern) override { dashes.emplace_back(pattern); }
  // Sets only the start point. LineTo never moves it, so consecutive LineTo calls all start from
  // the last MoveTo.
  void MoveTo(double x, double y) override { mx_ = x, my_ = y; }
  void LineTo(double x, double y) override {
    lines.push_back({current, mx_, my_, x, y});
    ++pendingPaths;
  }
  void Rectangle(double x1, double y1, double x2, double y2) override {
    boxes.push_back({current, x1, y1, x2, y2});
    ++pendingPaths;
  }
  void Stroke() override {
    ++strokes;
    pendingPaths = 0;
  }
  void TextOut(double x, double y, U16View text) override {
    Text t;
    t.page = current, t.size = size, t.x = x, t.y = y, t.text = U16(text);
    // Every TextOut at exactly 16 pt is counted here, whatever its text; TextInRect is never
    // counted.
    if (size == 16) pageNumbersDrawnOn.push_back(current);
    texts.push_back(t);
  }
  void TextInRect(TRect rect, U16View text, int h, int v) override {
    Text t;
    t.page = current, t.size = size, t.inRect = true, t.rect = rect, t.hAlign = h, t.vAlign = v;
    t.text = U16(text);
    texts.push_back(t);
  }
  // Counts UTF-16 code units, so a character outside the basic plane measures twice as wide.
  double TextWidth(U16View text) override { return size * text.size(); }
  int PageWidth() override { return 595; }
  int PageHeight() override { return 842; }
  void AddPage() override { current = pages++; }
  void SelectPage(int index) override { current = index; }
  // Image indices are handed out from 0 in call order. A failing load leaves both `index` and the
  // counter untouched.
  bool AddJpegFile(const std::string&, int& index) override {
    if (imageFails) return false;
    index = images++;
    return true;
  }
  // Overwrites any earlier placement, so only the last drawn image can be checked.
  void DrawImage(int, double x, double y, double w, double h) override { imageAt = {current, x, y, x + w, y + h}; }
  // The page stays -1 until DrawImage is called, which tells "never drawn" apart from page 0.
  Box imageAt{-1};

  // Helpers for the tests.
  const Text* Find(U16View text) const {
    // Returns the first exact match in drawing order. The pointer points into `texts` and is
    // invalidated if more text is recorded.
    for (const Text& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }
  std::vector<const Text*> FindAll(U16View text) const {
    std::vector<const Text*> out;
    for (const Text& t : texts)
      if (t.text == text) out.push_back(&t);
    return out;
  }
  std::vector<Box> BoxesOn(int page) const {
    std::vector<Box> out;
    for (const Box& b : boxes)
      if (b.page == page) out.push_back(b);
    return out;
  }

 private:
  double mx_ = 0, my_ = 0;
};

inline U16 Repeat(char16_t c, int n) { return U16(static_cast<size_t>(n), c); }

}  // namespace reports_test
