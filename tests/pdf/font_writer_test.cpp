// The font objects as the document writes them: standard, single-byte TrueType and Unicode
// fonts, which fonts write anything, embedding, and the fallback of missing faces.
#include <gtest/gtest.h>

#include <regex>

#include "common/text.h"
#include "font_test_support.h"
#include "pdf/fonts.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"

using namespace folioset;

namespace {

// Writes one page through the callback and returns the file's bytes.
template <class F>
std::string writePdf(F draw, std::vector<std::string> nonEmbedded = {}, bool emulate = false) {
  testutil::TempDir dir;
  TPDFDocument doc;
  doc.SetFileName((dir / "f.pdf").string());
  doc.SetNonEmbeddedFont(nonEmbedded);
  doc.SetEmulateStandardFont(emulate);
  doc.BeginGeneration();
  draw(doc, doc.CurrentPage());
  doc.EndGeneration();
  return testutil::readFile(dir / "f.pdf");
}

// The dictionary text of the object that holds the given entry.
std::string objectWith(const std::string& pdf, const std::string& entry) {
  const size_t p = pdf.find(entry);
  if (p == std::string::npos) return {};
  const size_t start = pdf.rfind(" 0 obj\r\n", p);
  const size_t end = pdf.find("endobj", p);
  return pdf.substr(start, end - start);
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(FontWriter, StandardFontObject) {
  const std::string pdf = writePdf([](TPDFDocument&, TPDFPage& page) {
    page.SelectFont("Times", fsBold, 0, 10);
    page.TextOut(10, 10, 0, "x");
    page.SelectFont("Symbol", 0, 0, 10);
    page.TextOut(10, 30, 0, "a");
  });
  EXPECT_NE(pdf.find("<</Type /Font\r\n/Subtype /Type1\r\n/BaseFont /Times-Bold\r\n"
                     "/Encoding /WinAnsiEncoding\r\n/FirstChar 32\r\n/LastChar 255\r\n>>\r\nendobj"),
            std::string::npos);
  const std::string symbol = objectWith(pdf, "/BaseFont /Symbol");
  EXPECT_EQ(symbol.find("/Encoding"), std::string::npos);
  EXPECT_NE(pdf.find("/F5 "), std::string::npos);  // the page's resources
  EXPECT_NE(pdf.find("/F12 "), std::string::npos);
  EXPECT_EQ(pdf.find("/Widths"), std::string::npos);
}

TEST(FontWriter, SingleByteTrueTypeFontListsOnlyUsedCodes) {
  const std::string pdf = writePdf([](TPDFDocument& doc, TPDFPage& page) {
    page.SelectFont("Arial", 0, 0, 10);
    page.TextOut(10, 10, 0, "A");
    page.SelectFont("Courier New", 0, 0, 10);  // measured only
    page.TextWidth("measured");
    doc.Fonts().GetFont("Times New Roman", 0, true);  // looked up only
  });
  const std::string font = objectWith(pdf, "/Subtype /TrueType");
  // The face's PostScript name under a subset tag, the same in the descriptor.
  std::smatch base;
  ASSERT_TRUE(std::regex_search(font, base, std::regex(R"(/BaseFont /([A-Z]{6}\+LiberationSans)\r\n)"))) << font;
  EXPECT_NE(font.find("/FirstChar 65\r\n/LastChar 65\r\n/Encoding /WinAnsiEncoding"), std::string::npos);
  EXPECT_NE(font.find("/Widths [667 ]"), std::string::npos) << font;
  const std::string descriptor = objectWith(pdf, "/Type /FontDescriptor");
  EXPECT_NE(descriptor.find("/Ascent 728\r\n/CapHeight 666\r\n/Descent -210\r\n/Flags 32\r\n"
                            "/FontBBox [-544 -303 1302 980]\r\n/FontName /" +
                            base[1].str() + "\r\n/ItalicAngle 0\r\n/StemV 87\r\n/FontFile2 "),
            std::string::npos)
      << descriptor;
  EXPECT_EQ(occurrences(pdf, "/Type /Font\r\n"), 1);  // nothing of the measured fonts
  EXPECT_EQ(occurrences(pdf, "/Length1 "), 1);
}

TEST(FontWriter, UnicodeFontObjects) {
  const std::string pdf = writePdf([](TPDFDocument&, TPDFPage& page) {
    page.SelectFont(common::utf8ToAnsi("宋体"), fsBold, 1, 10);  // only a regular face: bold drops
    page.UnicodeTextOut(10, 10, 0, u"中文");
  });
  const std::string type0 = objectWith(pdf, "/Subtype /Type0");
  EXPECT_TRUE(std::regex_search(
      type0, std::regex(R"(/BaseFont /[A-Z]{6}\+BousungEG-Light-GB\r\n/Encoding /Identity-H\r\n/DescendantFonts \[)")))
      << type0;
  EXPECT_NE(type0.find("/ToUnicode "), std::string::npos);
  const std::string cid = objectWith(pdf, "/Subtype /CIDFontType2");
  EXPECT_NE(cid.find("/CIDSystemInfo <</Ordering(Identity)/Registry(Adobe)/Supplement 0>>\r\n/DW 1000\r\n/W["),
            std::string::npos)
      << cid;
  // Two characters of 1000: /W lists both with the glyph ids of the face.
  EXPECT_TRUE(std::regex_search(cid, std::regex(R"(/W\[\d+\[1000\]\d+\[1000\]\])"))) << cid;
}

TEST(FontWriter, NonEmbeddedFacesAndStandardEmulation) {
  std::string pdf = writePdf(
      [](TPDFDocument&, TPDFPage& page) {
        page.SelectFont("Arial", 0, 0, 10);
        page.TextOut(10, 10, 0, "A");
      },
      {"ARIAL"});
  EXPECT_EQ(pdf.find("/FontFile2"), std::string::npos);
  EXPECT_NE(pdf.find("/Type /FontDescriptor"), std::string::npos);

  pdf = writePdf(
      [](TPDFDocument& doc, TPDFPage& page) {
        EXPECT_EQ(doc.Fonts().GetFont("Arial", 0, false).ResourceName(), "F0");
        page.SelectFont("Arial", 0, 0, 10);
        page.TextOut(10, 10, 0, "A");
      },
      {}, true);
  EXPECT_NE(pdf.find("/BaseFont /Helvetica\r\n"), std::string::npos);
  EXPECT_EQ(pdf.find("/FontFile2"), std::string::npos);
}

TEST(FontWriter, MissingFacesFallBack) {
  const std::string pdf = writePdf([](TPDFDocument& doc, TPDFPage& page) {
    EXPECT_EQ(doc.Fonts().GetFont("Wingdings Nowhere", fsBold, false).BaseName(), "Helvetica-Bold");
    page.SelectFont("Nowhere Sans", 0, 1, 10);
    page.TextOut(10, 10, 0, common::utf8ToAnsi("A中"));
  });
  // The Latin part in Helvetica; the Chinese part, which Arial's stand-in lacks, in an
  // installed face that has it.
  EXPECT_NE(pdf.find("/BaseFont /Helvetica\r\n"), std::string::npos);
  EXPECT_EQ(pdf.find("+LiberationSans"), std::string::npos);
  EXPECT_NE(objectWith(pdf, "/Subtype /Type0").find("+BousungEG-Light-GB"), std::string::npos);
}
