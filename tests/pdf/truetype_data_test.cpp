// The Unicode font data: character map, widths, /W text, ToUnicode CMap and the subset
// program, checked against fontTools on synthetic fonts and on the installed CJK faces.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "font_test_support.h"
#include "pdf/font_layer.h"
#include "pdf/truetype_data.h"

using namespace folioset;

namespace {

enum : uint16_t { kNotdef, kSpace, kA, kB, kQuote, kExclam, kAcute, kAacute, kBstack, kC, kNbsp, kZhong };

TTTFData dataOf(const std::string& path, int index = 0) { return TTTFData(FontFace::Open(path, index), 0, true); }

std::string writeSubset(TTTFData& data, const testutil::TempDir& dir, const std::string& name) {
  const auto path = dir / name;
  testutil::writeFile(path, data.SubsetProgram());
  return path.string();
}

std::string joined(const std::vector<uint16_t>& v) {
  std::string s;
  for (auto x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(TrueTypeData, MapsCodesToGlyphsAndWidths) {
  testutil::TempDir dir;
  auto data = dataOf(fonttest::makeFont(dir, "plain").string());
  EXPECT_EQ(data.CharWidth('B'), 610);
  EXPECT_EQ(data.CharWidth(0x4E2D), 1000);
  EXPECT_EQ(data.CharGlyph('A'), kA);
  EXPECT_EQ(data.CharGlyph('!'), kExclam);
  EXPECT_EQ(data.GetWidths(), "[5[333]2[600]]");

  // A code the font lacks draws with the first entry (the space), which becomes used.
  ASSERT_EQ(data.Map().front().Code, 0x20);
  EXPECT_EQ(data.Map().front().Used, 0);
  EXPECT_EQ(data.CharGlyph(0x3000), kSpace);
  EXPECT_EQ(data.Map().front().Used, 1);

  // Glyph ids given directly find their entry; an unknown one the first entry.
  EXPECT_EQ(data.GlyphEntry(kC)->Code, 'C');
  EXPECT_EQ(data.GlyphEntry(999)->Code, 0x20);
}

TEST(TrueTypeData, ToUnicodeMapListsUsedEntriesInBlocksOfHundred) {
  testutil::TempDir dir;
  {
    auto data = dataOf(fonttest::makeFont(dir, "plain").string());
    data.CharGlyph('A');
    data.CharGlyph('!');
    EXPECT_EQ(data.ToUnicodeText("TT1"),
              "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << \r"
              "/Registry (TT1+0) /Ordering (T42UV) /Supplement 0 >> def\r"
              "/CMapName /TT1+0 def\r"
              "/CMapType 2 def\r"
              "1 begincodespacerange <0002> <0005> endcodespacerange\r"
              "2 beginbfchar\r<0005> <0021>\r<0002> <0041>\rendbfchar\r"
              "endcmap CMapName currentdict /CMap defineresource pop end end");
  }
  const auto big = fonttest::makeFont(dir, "big").string();
  struct Case {
    int used;
    const char* blocks;
  } cases[] = {{0, "0 beginbfchar\rendbfchar\r"}, {100, "100 beginbfchar\r"}, {101, "1 beginbfchar\r"}};
  for (const auto& c : cases) {
    auto data = dataOf(big);
    for (int i = 0; i < c.used; ++i) data.CharGlyph(uint16_t(0x100 + i));
    const std::string text = data.ToUnicodeText("TT2");
    EXPECT_NE(text.find(c.blocks), std::string::npos) << c.used;
    EXPECT_EQ(count(text, "beginbfchar"), c.used > 100 ? 2 : 1) << c.used;
    EXPECT_EQ(count(text, "> <"), c.used + 1) << c.used;  // the code space range line too
    if (c.used == 0) {
      EXPECT_NE(text.find("<FFFF> <0000>"), std::string::npos);
    }
  }
}

TEST(TrueTypeData, WidthsFollowTheMetricsRules) {
  testutil::TempDir dir;
  // Glyphs past numberOfHMetrics take the last long metric's advance.
  auto big = dataOf(fonttest::makeFont(dir, "big").string());
  EXPECT_EQ(big.CharWidth(0x105), 500);
  // A fixed-pitch face gives every glyph the first advance.
  auto mono = dataOf(fonttest::kDejaVuMono);
  EXPECT_TRUE(mono.FixedPitch());
  EXPECT_EQ(mono.CharWidth('i'), 602);
  EXPECT_EQ(mono.CharWidth('W'), 602);
  const auto r = fonttest::fixture("advances " + fonttest::kDejaVuMono + " 105 87");
  EXPECT_EQ(r.output, "602 602\n");
}

TEST(TrueTypeData, WidthsOfASmallEmSquareStopAtTheLargestValue) {
  testutil::TempDir dir;
  // At 16 units per em: 610 units are 38,125 thousandths; 1,000 and 1,200 are beyond 16 bits.
  auto data = dataOf(fonttest::makeFont(dir, "smallupm").string());
  EXPECT_EQ(data.CharWidth('B'), 38125);
  EXPECT_EQ(data.CharWidth(0x4E2D), 62500);
  EXPECT_EQ(data.CharWidth('D'), 65535);  // Bstack, 1,200 units
}

TEST(TrueTypeData, SingleUsedCharacterStillGivesTwoEntries) {
  testutil::TempDir dir;
  auto data = dataOf(fonttest::makeFont(dir, "plain").string());
  data.CharGlyph('A');
  data.SubsetProgram();
  EXPECT_EQ(data.Map()[1].Code, 34);
  EXPECT_EQ(data.Map()[1].Used, 1);
  EXPECT_EQ(data.Map()[2].Used, 1);
  EXPECT_EQ(count(data.GetWidths(), "]"), 4);  // three entries and the closing bracket
  EXPECT_NE(data.ToUnicodeText("TT1").find("> <0022>\r"), std::string::npos);
}

TEST(TrueTypeData, SubsetKeepsUsedGlyphsWithTheirComponentsAndOmitsMissingTables) {
  testutil::TempDir dir;
  struct Case {
    const char* kind;
    const char* tables;
  } cases[] = {{"plain", "cmap cvt  fpgm glyf head hhea hmtx loca maxp prep"},
               {"nofpgm", "cmap cvt  glyf head hhea hmtx loca maxp prep"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto font = fonttest::makeFont(dir, c.kind).string();
    auto data = dataOf(font);
    data.CharGlyph('D');  // Bstack: B under a 2x2 transform, and the composite Aacute
    data.CharGlyph(0x4E2D);
    const auto subset = writeSubset(data, dir, std::string(c.kind) + "-subset.ttf");
    auto r = fonttest::fixture("outlines " + font + " " + subset + " 0 2 3 6 7 8 11");
    EXPECT_EQ(r.output, std::string("ok ") + c.tables + "\n");
    r = fonttest::fixture("empty " + subset + " 4 5 9");  // quote, exclam, C: not used
    EXPECT_EQ(r.output, "ok\n");
    // Dropped glyphs lose their bearings with their outlines; every advance stays.
    r = fonttest::fixture("metrics " + font + " " + subset);
    EXPECT_EQ(r.output.substr(0, 3), "ok ") << r.output;
    // The character map holds only the characters drawn.
    r = fonttest::fixture("cmap " + subset);
    EXPECT_EQ(r.output, "3 1 68:" + std::to_string(kBstack) + " 20013:" + std::to_string(kZhong) + "\n");
    // Short offsets stay short; FreeType opens the program.
    r = fonttest::fixture("info " + subset);
    EXPECT_EQ(r.output.substr(0, 5), "12 0 ");
    EXPECT_NO_THROW(FontFace::Open(subset));
  }
}

TEST(TrueTypeData, ChineseFacesSubsetAndMeasureLikeFontTools) {
  testutil::TempDir dir;
  const std::u16string text = u"中文投标报价表ABC123";
  struct Case {
    std::string path;
    const char* name;
    bool hasFpgm;
  } cases[] = {{fonttest::kSungti, "sungti.ttf", true}, {fonttest::kZenHei, "zenhei.ttf", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto data = dataOf(c.path);
    std::vector<uint16_t> codes, gids, widths;
    for (char16_t ch : text) {
      codes.push_back(ch);
      gids.push_back(data.CharGlyph(ch));
      widths.push_back(data.CharWidth(ch));
    }
    EXPECT_EQ(fonttest::fixture("advances " + c.path + " " + joined(codes)).output, joined(widths) + "\n");
    const auto subset = writeSubset(data, dir, c.name);
    const auto r = fonttest::fixture("outlines " + c.path + " " + subset + " " + joined(gids));
    EXPECT_EQ(r.output.substr(0, 3), "ok ") << r.output;
    EXPECT_EQ(r.output.find("fpgm") != std::string::npos, c.hasFpgm) << r.output;
    // Thousands of dropped glyphs: their bearings go, the kept glyphs' and all advances stay.
    const auto m = fonttest::fixture("metrics " + c.path + " " + subset);
    ASSERT_EQ(m.output.substr(0, 3), "ok ") << m.output;
    EXPECT_GT(std::stoi(m.output.substr(m.output.rfind(' ') + 1)), 1000) << m.output;
    // Its character map: the text's characters to their glyphs, nothing else.
    std::map<uint16_t, uint16_t> drawn;
    for (size_t i = 0; i < codes.size(); ++i) drawn[codes[i]] = gids[i];
    std::string expected = "3 1";
    for (const auto& [code, gid] : drawn) expected += " " + std::to_string(code) + ":" + std::to_string(gid);
    EXPECT_EQ(fonttest::fixture("cmap " + subset).output, expected + "\n");
    EXPECT_LT(testutil::readFile(subset).size(), 400u * 1024);
    EXPECT_NO_THROW(FontFace::Open(subset));
  }
}
