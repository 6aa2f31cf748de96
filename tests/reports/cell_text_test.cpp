// Cell text fitting: the character grid, the shrinking square cell and the summary lines.
#include <gtest/gtest.h>

#include <vector>

#include "recording_canvas.h"
#include "reports/cell_text.h"

namespace {

using namespace folioset::reports;
using reports_test::RecordingCanvas;
using reports_test::Repeat;

TEST(DrawSquareCellText, ShrinksByLengthBands) {
  // Size and line step by length; the lines set inside the 75-point cell's padding, never
  // more of them than the band's characters a line would make.
  struct Band {
    int length;
    double size;
    int perLine, stepY;
  };
  const Band bands[] = {{28, 9, 7, 9},  {29, 8, 8, 8},   {40, 8, 8, 8},   {41, 7, 9, 7},  {45, 7, 9, 7},
                        {46, 6, 11, 6}, {104, 5, 13, 5}, {169, 4, 17, 4}, {207, 3, 23, 4}};
  for (const Band& band : bands) {
    RecordingCanvas canvas;
    DrawSquareCellText(canvas, Repeat(u'地', band.length), 505, 300);
    ASSERT_FALSE(canvas.texts.empty());
    EXPECT_LE(static_cast<int>(canvas.texts.size()), (band.length + band.perLine - 1) / band.perLine);
    int characters = 0;
    for (size_t i = 0; i < canvas.texts.size(); ++i) {
      const auto& t = canvas.texts[i];
      EXPECT_EQ(t.size, band.size) << band.length;
      EXPECT_EQ(t.x, 507) << band.length;
      EXPECT_EQ(t.y, 302 + band.stepY * static_cast<int>(i)) << band.length;
      EXPECT_LE(band.size * Len(t.text), 71) << band.length;
      characters += Len(t.text);
    }
    EXPECT_EQ(characters, band.length);
    EXPECT_EQ(canvas.size, 9) << band.length;
  }
}

TEST(DrawSquareCellText, TwentyEightCharactersMakeFourLinesOfSeven) {
  RecordingCanvas canvas;
  DrawSquareCellText(canvas, Repeat(u'地', 28), 0, 0);
  ASSERT_EQ(canvas.texts.size(), 4u);
  EXPECT_EQ(canvas.texts.back().y, 2 + 9 * 3);
}

TEST(DrawSquareCellText, TooLongTextIsNotDrawnAndLeavesNinePoints) {
  RecordingCanvas canvas;
  canvas.size = 5;
  DrawSquareCellText(canvas, Repeat(u'a', 208), 0, 0);
  EXPECT_TRUE(canvas.texts.empty());
  EXPECT_EQ(canvas.size, 9);
}

TEST(DrawCharGrid, FillsLinesInsideThePaddingSevenPointsApart) {
  // 75 wide: 71 inside the padding, 10 characters of 7 points a line.
  RecordingCanvas canvas;
  DrawCharGrid(canvas, Repeat(u'字', 11), 100, 200, 75);
  ASSERT_EQ(canvas.texts.size(), 2u);
  EXPECT_EQ(canvas.texts[0].text, Repeat(u'字', 10));
  EXPECT_EQ(canvas.texts[0].x, 102);
  EXPECT_EQ(canvas.texts[0].y, 202);
  EXPECT_EQ(canvas.texts[1].text, u"字");
  EXPECT_EQ(canvas.texts[1].y, 209);
  EXPECT_EQ(canvas.texts[1].size, 7);
  EXPECT_EQ(canvas.size, 7);
}

TEST(DrawCharGrid, ACellNarrowerThanOneCharacterFailsTheCall) {
  RecordingCanvas canvas;
  EXPECT_THROW(DrawCharGrid(canvas, u"x", 0, 0, 6), ReportError);
  EXPECT_NO_THROW(DrawCharGrid(canvas, u"", 0, 0, 6));
}

TEST(DrawCellLines, PlacesOneTwoOrManyLinesInTheBand) {
  {
    RecordingCanvas canvas;
    DrawCellLines(canvas, {u"abc"}, 275, 10, 404, 476);
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0].rect.Top, 275);
    EXPECT_EQ(canvas.texts[0].rect.Bottom, 315);
  }
  {
    RecordingCanvas canvas;
    DrawCellLines(canvas, {u"1234567", u"8"}, 260, 10, 404, 476);
    ASSERT_EQ(canvas.texts.size(), 2u);
    EXPECT_EQ(canvas.texts[0].rect.Top, 255);
    EXPECT_EQ(canvas.texts[0].rect.Bottom, 295);
    EXPECT_EQ(canvas.texts[1].text, u"8");
    EXPECT_EQ(canvas.texts[1].rect.Bottom, 313);
  }
  {
    RecordingCanvas canvas;
    DrawCellLines(canvas, {u"a", u"b", u"c"}, 260, 10, 404, 476);
    ASSERT_EQ(canvas.texts.size(), 3u);
    EXPECT_EQ(canvas.texts[0].rect.Top, 260);
    EXPECT_EQ(canvas.texts[1].rect.Top, 270);
    EXPECT_EQ(canvas.texts[2].rect.Top, 280);
    EXPECT_EQ(canvas.texts[2].rect.Bottom, 300);
    EXPECT_EQ(canvas.texts[0].hAlign, kAlignCentre);
  }
}

TEST(FitLines, BreaksOnlyWhatIsWiderAndShrinksWhatIsTooHigh) {
  // The recording canvas sets every character as wide as the type; the box is 40 x 40,
  // 36 x 36 inside its padding.
  RecordingCanvas canvas;
  FittedLines one = FitLines(canvas, Repeat(u'字', 4), {0, 0, 40, 40}, 9, 10);
  EXPECT_EQ(one.size, 9);
  EXPECT_EQ(one.lines, std::vector<U16>{Repeat(u'字', 4)});
  FittedLines two = FitLines(canvas, Repeat(u'字', 5), {0, 0, 40, 40}, 9, 10);
  EXPECT_EQ(two.size, 9);
  EXPECT_EQ(two.lines.size(), 2u);
  // 16 characters at 9 pt are four lines 10 apart, 39 high: the type shrinks until the lines
  // fit 36, the step with it.
  FittedLines shrunk = FitLines(canvas, Repeat(u'字', 16), {0, 0, 40, 40}, 9, 10);
  EXPECT_LT(shrunk.size, 9);
  EXPECT_LE(shrunk.Height(), 36);
  EXPECT_DOUBLE_EQ(shrunk.step, 10 * shrunk.size / 9);
  // Nothing is set below 3 pt, whatever the text.
  FittedLines floor = FitLines(canvas, Repeat(u'字', 2000), {0, 0, 40, 40}, 9, 10);
  EXPECT_EQ(floor.size, 3);
  EXPECT_EQ(canvas.size, 3);
}

TEST(DrawCentredLines, CentresTheBlockAndEachLine) {
  RecordingCanvas canvas;
  FittedLines fitted{8, 10, {u"一二三", u"四"}};
  DrawCentredLines(canvas, fitted, {100, 200, 140, 240});
  ASSERT_EQ(canvas.texts.size(), 2u);
  // The block is 18 high: from 211 in the 40-high box; each line centred across it.
  EXPECT_EQ(canvas.texts[0].y, 211);
  EXPECT_EQ(canvas.texts[0].x, 100 + (40 - 24) / 2);
  EXPECT_EQ(canvas.texts[1].y, 221);
  EXPECT_EQ(canvas.texts[1].x, 100 + (40 - 8) / 2);
  EXPECT_EQ(canvas.texts[1].size, 8);
}

}  // namespace
