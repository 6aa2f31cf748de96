// The single-byte subset program: which glyphs it keeps, how it renumbers them, its tables,
// and that fontTools reads every kept character back with the original outline.
#include <gtest/gtest.h>

#include "font_test_support.h"
#include "pdf/font_layer.h"
#include "pdf/truetype_ansi_subset.h"

using namespace folioset;

namespace {

struct Subset {
  std::string path;
  std::string bytes;
};

Subset subsetOf(const testutil::TempDir& dir, const std::string& font, std::vector<uint16_t> codes,
                const std::string& name, const std::string& face = "Quire Test") {
  auto f = FontFace::Open(font);
  Subset s;
  s.bytes = BuildAnsiFontSubset(*f, face, codes);
  s.path = (dir / name).string();
  testutil::writeFile(s.path, s.bytes);
  return s;
}

std::string check(const std::string& font, const Subset& s, const std::string& codes) {
  return fonttest::fixture("ansi " + font + " " + s.path + " " + codes).output;
}

uint16_t u16(const std::string& b, size_t off) { return uint16_t((uint8_t(b[off]) << 8) | uint8_t(b[off + 1])); }

}  // namespace

TEST(AnsiFontSubset, FewCodesGetTheDoubleQuoteAdded) {
  testutil::TempDir dir;
  const auto font = fonttest::makeFont(dir, "plain").string();
  struct Case {
    std::vector<uint16_t> codes;
    const char* mapped;  // codes the subset must map with their original outlines
    uint16_t numGlyphs;  // kept + 3
  } cases[] = {
      {{'A'}, "34 65", 5},
      {{'!'}, "33 34", 5},
      {{'A', 160}, "34 65 160", 6},  // the no-break space gets the quote put before it
      {{'A', 'B', 'C'}, "65 66 67", 6},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapped);
    const auto s = subsetOf(dir, font, c.codes, "few" + std::to_string(n++) + ".ttf");
    EXPECT_EQ(check(font, s, c.mapped).substr(0, 3), "ok ");
    EXPECT_EQ(fonttest::fixture("info " + s.path).output.substr(0, 2), std::to_string(c.numGlyphs) + " ");
  }
}

TEST(AnsiFontSubset, SpaceIsGlyphTwoAndComponentsAreRenumbered) {
  testutil::TempDir dir;
  const auto font = fonttest::makeFont(dir, "plain").string();
  // Á is a composite of A and the acute accent; with the no-break space present the component
  // ids must still be the kept glyphs' new ids.
  const auto s = subsetOf(dir, font, {' ', 'A', 160, 0xC1}, "accent.ttf");
  EXPECT_EQ(check(font, s, "65 180 193").substr(0, 3), "ok ");
  const auto r = fonttest::fixture("info " + s.path);
  EXPECT_EQ(r.output, "7 0 cmap cvt  fpgm glyf head hhea hmtx loca maxp name post prep\n");
  // Format 0 subtable: code 32 gives glyph 2, codes below give 0.
  const size_t cmapDir = s.bytes.find("cmap");
  ASSERT_NE(cmapDir, std::string::npos);
  const size_t cmap = (size_t(u16(s.bytes, cmapDir + 8)) << 16) | u16(s.bytes, cmapDir + 10);
  EXPECT_EQ(uint8_t(s.bytes[cmap + 20 + 6 + 32]), 2);
  EXPECT_EQ(uint8_t(s.bytes[cmap + 20 + 6 + 31]), 0);
}

TEST(AnsiFontSubset, FontWithoutFpgmHasElevenTables) {
  testutil::TempDir dir;
  const auto font = fonttest::makeFont(dir, "nofpgm").string();
  const auto s = subsetOf(dir, font, {'A', 'B'}, "nofpgm-subset.ttf");
  EXPECT_EQ(u16(s.bytes, 4), 11);
  EXPECT_EQ(u16(s.bytes, 6), 128);
  EXPECT_EQ(u16(s.bytes, 8), 3);
  EXPECT_EQ(u16(s.bytes, 10), 48);
  EXPECT_EQ(check(font, s, "65 66").substr(0, 5), "ok 0 ");
}

TEST(AnsiFontSubset, OffsetsStayValidForOddAndLargeGlyphData) {
  testutil::TempDir dir;
  {  // odd glyph lengths in a long-offset font are padded for the short offsets
    const auto font = fonttest::makeFont(dir, "odd").string();
    const auto s = subsetOf(dir, font, {'A', 'B', '!'}, "odd-subset.ttf");
    EXPECT_EQ(check(font, s, "33 65 66").substr(0, 5), "ok 0 ");
  }
  {  // more glyph data than short offsets reach switches to long offsets
    const auto font = fonttest::makeFont(dir, "big").string();
    std::vector<uint16_t> codes = {'A', 'B'};
    for (uint16_t c = 0x100; c < 0x100 + 200; ++c) codes.push_back(c);
    const auto s = subsetOf(dir, font, codes, "big-subset.ttf");
    EXPECT_EQ(check(font, s, "65 66").substr(0, 5), "ok 1 ");
    EXPECT_NO_THROW(FontFace::Open(s.path));
  }
}

TEST(AnsiFontSubset, InstalledFaceSubsetsReadBack) {
  testutil::TempDir dir;
  std::vector<uint16_t> codes;
  for (char16_t c : std::u16string(u"Hello, World! 123 éü€“”-\u00AD\u00FF")) codes.push_back(c);
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  const auto s = subsetOf(dir, fonttest::kLiberationSans, codes, "liberation.ttf", "Arial");
  EXPECT_EQ(check(fonttest::kLiberationSans, s,
                  "72 101 108 111 44 87 114 100 33 49 50 51 233 252 8364 8220 8221 45 173 255")
                .substr(0, 3),
            "ok ");
  EXPECT_LT(s.bytes.size(), 20000u);
}

TEST(AnsiFontSubset, MarlettIsEmbeddedWholeAndNoCodesWriteNothing) {
  testutil::TempDir dir;
  const auto font = fonttest::makeFont(dir, "plain").string();
  auto f = FontFace::Open(font);
  const std::vector<uint16_t> codes = {'A'};
  EXPECT_EQ(BuildAnsiFontSubset(*f, "marLett", codes), testutil::readFile(font));
  EXPECT_EQ(BuildAnsiFontSubset(*f, "Quire Test", {}), "");
}
