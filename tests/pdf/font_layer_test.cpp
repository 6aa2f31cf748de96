// The font layer: Windows face names to installed faces, the face probe, and metrics taken
// from the faces' own tables (checked against fontTools).
#include <gtest/gtest.h>

#include <sstream>

#include "common/text.h"
#include "font_test_support.h"
#include "pdf/font_layer.h"
#include "pdf/font_probe.h"
#include "pdf/truetype_data.h"

using namespace folioset;

namespace {
std::string ansi(const char* utf8) { return common::utf8ToAnsi(utf8); }
}  // namespace

// Face names match without regard to case ("simsun", "ARIAL"), and a style the family lacks falls
// back to the nearest file it has, as the bold "simsun" case does with the regular file.
TEST(FontLayer, WindowsFaceNamesSelectTheirStandIns) {
  struct Case {
    std::string face;
    bool bold, italic;
    std::string file;
    int index;
  } cases[] = {
      {ansi("宋体"), false, false, "gbsn00lp.ttf", 0},
      {"simsun", true, false, "gbsn00lp.ttf", 0},  // only a regular face: the nearest one
      {ansi("黑体"), false, false, "wqy-zenhei.ttc", 0},
      {ansi("微软雅黑"), false, false, "wqy-zenhei.ttc", 0},
      {"Arial", true, true, "LiberationSans-BoldItalic.ttf", 0},
      {"ARIAL", false, false, "LiberationSans-Regular.ttf", 0},
      {"Times New Roman", false, true, "LiberationSerif-Italic.ttf", 0},
      {"Courier New", true, false, "LiberationMono-Bold.ttf", 0},
      {"DejaVu Sans Mono", false, false, "DejaVuSansMono.ttf", 0},
  };
  for (const auto& c : cases) {
    // SelectFont gives an opened face whose path() is the chosen file and whose index() is its
    // place in a collection; every case here expects index 0.
    auto face = SelectFont(c.face, c.bold, c.italic);
    EXPECT_EQ(std::filesystem::path(face->path()).filename(), c.file) << c.face;
    EXPECT_EQ(face->index(), c.index) << c.face;
  }
  // An unknown name throws instead of quietly returning some other installed face.
  EXPECT_THROW(SelectFont("No Such Face", false, false), ttf::FontError);
  // CFF outlines are refused: the URW faces are installed only as CFF and Type 1.
  EXPECT_TRUE(ListTrueTypeFaces("Nimbus Sans").empty());
  EXPECT_THROW(FontFace::Open("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"), ttf::FontError);
}

// Both faces come from the one wqy-zenhei.ttc file, at indexes 0 and 1, yet each reads its own
// tables.
TEST(FontLayer, CollectionMembersGiveTheirOwnTables) {
  auto first = FontFace::Open(fonttest::kZenHei, 0);
  auto mono = FontFace::Open(fonttest::kZenHei, 1);
  EXPECT_FALSE(first->fixedPitch());
  EXPECT_NE(*first->table(ttf::makeTag("name")), *mono->table(ttf::makeTag("name")));
  // table() gives an empty result for a tag the face lacks, so it can be tested as a boolean.
  EXPECT_FALSE(first->table(ttf::makeTag("fpgm")));  // this face has no fpgm at all
  EXPECT_TRUE(first->table(ttf::makeTag("cvt ")));
}

TEST(FontLayer, MetricsComeFromTheFaceTables) {
  auto face = FontFace::Open(fonttest::kLiberationSans);
  const FaceMetrics m = MeasureFace(*face);
  // Liberation Sans: winAscent 1854, winDescent 434, typo 1491/-431 at 2048 units per em.
  EXPECT_EQ(m.ascent, 905);
  EXPECT_EQ(m.descent, 212);
  // From the typo values: 1491*1000/2048 ≈ 728.0 gives 728, and -431*1000/2048 ≈ -210.4 gives
  // -210.
  EXPECT_EQ(m.otmAscent, 728);
  EXPECT_EQ(m.otmDescent, -210);
  EXPECT_FALSE(m.fixedPitch);
  EXPECT_EQ(m.italicAngle, 0);
  EXPECT_EQ(m.ansiWidths['A'], 667);
  EXPECT_EQ(m.ansiWidths[' '], 278);
  EXPECT_EQ(m.ansiWidths[0x80], 556);  // the euro sign through Windows-1252
  // Every printable code agrees with fontTools' advances (which truncate; we round).
  std::string codes;
  // The arguments become " 32 33 … 126", one code each, and the script prints the advances in the
  // same order.
  for (int c = 32; c < 127; ++c) codes += " " + std::to_string(c);
  const auto r = fonttest::fixture("advances " + fonttest::kLiberationSans + codes);
  std::istringstream in(r.output);
  for (int c = 32; c < 127; ++c) {
    // Starting at -1 makes a missing or unparsable answer from the script fail the check instead
    // of passing by chance.
    int w = -1;
    in >> w;
    EXPECT_NEAR(m.ansiWidths[size_t(c)], w, 1) << c;
  }
  auto italic = SelectFont("Arial", false, true);
  EXPECT_EQ(MeasureFace(*italic).italicAngle, -12);

  auto mono = FontFace::Open(fonttest::kDejaVuMono);
  const FaceMetrics mm = MeasureFace(*mono);
  EXPECT_TRUE(mm.fixedPitch);
  EXPECT_EQ(mm.ansiWidths['i'], 602);
  // In a fixed-pitch face, code 200 gets the same 602 as 'i', so upper codes are filled as well.
  EXPECT_EQ(mm.ansiWidths[200], 602);
}

// FindTrueTypeFace rewrites both arguments in place: the name becomes the installed spelling, and
// the style drops to what the face really has, as 宋体 bold italic does to 0. A failed probe leaves
// both untouched.
TEST(FontLayer, ProbeRelaxesTheStyleAndReportsTheSystemName) {
  struct Case {
    std::string face;
    int style;
    bool found;
    std::string name;
    int foundStyle;
  } cases[] = {
      {"arial", kStyleBold | kStyleItalic, true, "Arial", kStyleBold | kStyleItalic},
      {ansi("宋体"), kStyleBold | kStyleItalic, true, ansi("宋体"), 0},
      {"dejavu sans mono", kStyleItalic, true, "DejaVu Sans Mono", kStyleItalic},
      {"WenQuanYi Zen Hei", kStyleBold, true, "WenQuanYi Zen Hei", 0},
      {"No Such Face", kStyleBold, false, "No Such Face", kStyleBold},
  };
  for (const auto& c : cases) {
    std::string face = c.face;
    int style = c.style;
    EXPECT_EQ(FindTrueTypeFace(face, style), c.found) << c.face;
    EXPECT_EQ(face, c.name) << c.face;
    EXPECT_EQ(style, c.foundStyle) << c.face;
  }
  // The name returned for charset 1 must be a face the probe accepts with charset 134 too.
  const std::string chinese = FaceForCharset(1);
  ASSERT_FALSE(chinese.empty());
  EXPECT_TRUE(IsTrueTypeFace(chinese, 134));
  EXPECT_TRUE(IsTrueTypeFace("Arial", 0));
  EXPECT_FALSE(IsTrueTypeFace("Arial", 134));  // Liberation Sans has no Chinese
  // An empty name is never taken as a face.
  EXPECT_FALSE(IsTrueTypeFace("", 0));
  // Nimbus Sans exists only as CFF and Type 1, so the probe rejects it as a TrueType face.
  EXPECT_FALSE(IsTrueTypeFace("Nimbus Sans", 0));
}

TEST(FontLayer, UnicodeDataSelectsTheFaceByItsWindowsName) {
  // The data keeps the Windows name it was asked for, not the name of the file it opened.
  TTTFData data(ansi("宋体"), 0, true);
  EXPECT_EQ(data.FaceName(), ansi("宋体"));
  EXPECT_EQ(data.UnitsPerEm(), 1024);
  // Glyph 0 is the missing-glyph slot in TrueType, so a nonzero id shows the character is really
  // in the face.
  EXPECT_NE(data.CharGlyph(u'中'), 0);
  EXPECT_THROW(TTTFData("No Such Face", 0, true), ttf::FontError);
}
