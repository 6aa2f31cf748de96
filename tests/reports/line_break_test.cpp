// Where cell texts break: by width with Latin words whole and punctuation kept with its
// character.
#include <gtest/gtest.h>

#include <vector>

#include "recording_canvas.h"
#include "reports/line_break.h"

namespace {

using namespace folioset::reports;
using reports_test::RecordingCanvas;

TEST(BreakLines, ByWidthWithWordsAndMarksKeptTogether) {
  struct Case {
    const char16_t* text;
    double width;  // the recording canvas at 1 point: every character 1 wide
    std::vector<U16> lines;
  };
  const Case cases[] = {
      {u"BrandX1", 7, {u"BrandX1"}},                            // a text that fits is one line
      {u"  短值 ", 7, {u"短值"}},                               // blanks at the ends go
      {u"主频2.4GHz以上", 7, {u"主频", u"2.4GHz以", u"上"}},    // the word moves down whole
      {u"一二三，四五", 3, {u"一二", u"三，四", u"五"}},        // the comma never starts a line
      {u"一二（三四", 3, {u"一二", u"（三四"}},                 // nor does the bracket end one
      {u"ABCDEFGH", 3, {u"ABC", u"DEF", u"GH"}},                // a word wider than a line is cut
      {u"Enterprise-M507dn", 12, {u"Enterprise-", u"M507dn"}},  // after a hyphen when it can
      {u"256GB DDR4内存", 6, {u"256GB", u"DDR4内存"}},          // a blank at the break goes
      {u"", 5, {}},
  };
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    canvas.size = 1;
    EXPECT_EQ(BreakLines(canvas, c.text, c.width), c.lines) << ToUtf8(c.text);
  }
}

}  // namespace
