// Text drawing and measurement on a page: the content operators, widths, decorations, and a
// whole document checked with pdffonts, pdftotext and fontTools.
#include <gtest/gtest.h>

#include <regex>

#include <algorithm>
#include <sstream>

#include "common/text.h"
#include "font_test_support.h"
#include "pdf/fonts.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"

using namespace folioset;

namespace {

std::string gbk(const char* utf8) { return common::utf8ToAnsi(utf8); }

struct Doc {
  testutil::TempDir dir;
  TPDFDocument doc;
  Doc() {
    doc.SetFileName((dir / "out.pdf").string());
    doc.BeginGeneration();
  }
  TPDFPage& page() { return doc.CurrentPage(); }
  // Content lines written since the mark.
  std::vector<std::string> since(size_t mark) {
    const auto& c = page().Content();
    return std::vector<std::string>(c.begin() + long(mark), c.end());
  }
};

int countPrefix(const std::vector<std::string>& lines, const std::string& suffix) {
  return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0;
  }));
}

}  // namespace

TEST(TextDrawing, MixedChineseAndLatinAlternateRunsInOneTextObject) {
  Doc d;
  auto& page = d.page();
  page.SelectFont(gbk("宋体"), 0, 1, 20);
  const size_t mark = page.Content().size();
  page.TextOut(10, 20, 0, gbk("投标ABC报价"));
  const auto lines = d.since(mark);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "BT");
  EXPECT_EQ(countPrefix(lines, " Tf"), 3);
  EXPECT_EQ(countPrefix(lines, " Tm"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ET"), 0);
  // Hexadecimal glyph runs and a literal run, in the order of the text.
  std::vector<char> kinds;
  for (const auto& l : lines)
    if (l.size() > 3 && l.compare(l.size() - 3, 3, " Tj") == 0) kinds.push_back(l[0]);
  EXPECT_EQ(kinds, (std::vector<char>{'<', '(', '<'}));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "(ABC) Tj"), lines.end());

  // The same selection again writes no further Tf.
  page.SelectFont(gbk("宋体"), 0, 1, 20);
  const size_t mark2 = page.Content().size();
  page.TextOut(10, 60, 0, gbk("报价"));
  EXPECT_EQ(countPrefix(d.since(mark2), " Tf"), 0);
}

TEST(TextDrawing, SingleByteTextOperators) {
  Doc d;
  auto& page = d.page();
  page.SelectFont("Helvetica", 0, 0, 10);
  size_t mark = page.Content().size();
  page.TextOut(10, 20, 0, "");
  EXPECT_TRUE(d.since(mark).empty());  // not even BT

  page.TextOut(10, 20, 0, "a\tb\nc(d)");
  // Helvetica's ascent 728 at size 10: the baseline lies 7.28 below the top.
  EXPECT_EQ(d.since(mark), (std::vector<std::string>{"BT", "10 0 0 10 10 814.72 Tm", "/F0 1 Tf", "(a b c\\(d\\)) Tj"}));

  page.SetTextBaseline(true);
  mark = page.Content().size();
  page.TextOut(10, 20, 90, "x");
  EXPECT_EQ(d.since(mark)[0], "0 10 -10 0 10 822 Tm");
  page.SetTextBaseline(false);

  // Underline at size 10: a bar 0.5 below the baseline, 0.5 high.
  page.SelectFont("Helvetica", fsUnderline, 0, 10);
  mark = page.Content().size();
  page.TextOut(10, 20, 0, "A");
  const auto lines = d.since(mark);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "ET");
  EXPECT_EQ(lines[lines.size() - 2], "10 814.22 6.67 -0.5 re");
  EXPECT_EQ(lines.back(), "f");
}

TEST(TextDrawing, WidthsFollowTheFontsAndSpacing) {
  Doc d;
  auto& page = d.page();
  page.SelectFont("Helvetica", 0, 0, 10);
  EXPECT_DOUBLE_EQ(page.TextWidth("A"), 6.67);
  const double ab = page.TextWidth("ab ");
  EXPECT_DOUBLE_EQ(ab, (556 + 556 + 278) * 10 / 1000.0);
  page.SetWordSpacing(5);  // the trailing space takes no word spacing
  EXPECT_DOUBLE_EQ(page.TextWidth("ab "), ab);
  EXPECT_DOUBLE_EQ(page.TextWidth("a b"), ab + 5);
  page.SetWordSpacing(0);
  page.SetCharacterSpacing(1);  // three characters, the trailing space has a width
  EXPECT_DOUBLE_EQ(page.TextWidth("ab "), ab + 3);
  page.SetCharacterSpacing(0);
  page.SelectFont("Times", fsItalic, 0, 10);
  EXPECT_DOUBLE_EQ(page.TextWidth("A"), 6.11);
  page.SelectFont("Courier", fsBold, 0, 10);
  EXPECT_DOUBLE_EQ(page.TextWidth("\xE9\xFF"), 12);

  // TrueType widths are the faces' advances (Liberation Sans stands in for Arial).
  page.SelectFont("Arial", 0, 0, 100);
  EXPECT_DOUBLE_EQ(page.TextWidth("AV"), 66.7 + 66.7);
  page.SelectFont(gbk("宋体"), 0, 1, 10);
  EXPECT_DOUBLE_EQ(page.UnicodeTextWidth(u"中文"), 20);
  EXPECT_DOUBLE_EQ(page.TextWidth(gbk("中文")), 20);

  // TextInRect: centred vertically, right-aligned.
  page.SelectFont("Helvetica", 0, 0, 20);
  size_t mark = page.Content().size();
  page.TextInRect(TRect{100, 200, 300, 240}, "x", 2, 1);
  const double w = page.TextWidth("x");
  EXPECT_EQ(d.since(mark)[0], "20 0 0 20 " + PdfNumberText(300 - w) + " " + PdfNumberText(842 - 210 - 14.56) + " Tm");
}

TEST(TextDrawing, TextWithAdvances) {
  Doc d;
  auto& page = d.page();
  page.SelectFont("Helvetica", 0, 0, 10);
  size_t mark = page.Content().size();
  const double perByte[] = {6, 7};
  page.ExtTextOut(10, 20, 0, "AB", perByte);
  EXPECT_EQ(d.since(mark), (std::vector<std::string>{"BT", "10 0 0 10 10 814.72 Tm", "/F0 1 Tf", "(A) Tj 0.6 0 Td",
                                                     "(B) Tj 0.7 0 Td"}));

  // Runs end at a character whose advance is off its natural width; the characters before
  // it in the run are spread by character spacing.
  mark = page.Content().size();
  const double perChar[] = {7, 20, 7.22};
  page.ExtUnicodeTextOut(10, 40, 0, u"ABC", perChar);
  EXPECT_EQ(d.since(mark),
            (std::vector<std::string>{"10 0 0 10 10 794.72 Tm", "0.033 Tc", "(AB) Tj", "2.7 0 Td", "(C) Tj"}));

  // Glyph ids of the Unicode font, in one string.
  page.SelectFont(gbk("宋体"), 0, 1, 10);
  TTTFData* data = d.doc.Fonts().GetFont(gbk("宋体"), 0, true).Data();
  ASSERT_NE(data, nullptr);
  const uint16_t glyphs[] = {data->CharGlyph(u'中'), data->CharGlyph(u'文')};
  mark = page.Content().size();
  page.GlyphTextOut(10, 60, 0, glyphs, {});
  const auto lines = d.since(mark);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "<" + WordToHex(glyphs[0]) + WordToHex(glyphs[1]) + "> Tj");
}

TEST(TextDrawing, AddressesInTextBecomeLinks) {
  testutil::TempDir dir;
  const auto pdf = dir / "links.pdf";
  {
    TPDFDocument doc;
    doc.SetFileName(pdf.string());
    doc.BeginGeneration();
    auto& page = doc.CurrentPage();
    page.SelectFont("Helvetica", 0, 0, 10);
    page.TextOut(10, 20, 0, "see http://a.cn now xhttp://b.cn");  // the glued prefix makes none
    page.TextOut(10, 60, 30, "http://c.cn");                      // nor does an angle
    doc.EndGeneration();
  }
  const std::string bytes = testutil::readFile(pdf);
  EXPECT_NE(bytes.find("/URI (http://a.cn)"), std::string::npos);
  EXPECT_EQ(bytes.find("/URI (http://b.cn)"), std::string::npos);
  EXPECT_EQ(bytes.find("/URI (http://c.cn)"), std::string::npos);
  // Left at the width of "see " (18.9), right after the word (43.92), top to the ascent.
  EXPECT_NE(bytes.find("/Rect [28 815 72 822]"), std::string::npos);
}

TEST(TextDrawing, UnconvertibleBytesAreSubstituted) {
  Doc d;
  auto& page = d.page();
  page.SelectFont("Arial", 0, 1, 10);
  const size_t mark = page.Content().size();
  page.TextOut(10, 20, 0, std::string("A\x81", 2));  // a lead byte without its trail
  const auto lines = d.since(mark);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "(A?) Tj"), lines.end());
}

TEST(TextDrawing, FontListFindsStandardAndTrueTypeFonts) {
  Doc d;
  auto& fonts = d.doc.Fonts();
  TPDFFont& hbo = fonts.GetFont("helvetica", fsBold | fsItalic, false);
  EXPECT_TRUE(hbo.IsStandard());
  EXPECT_EQ(hbo.ResourceName(), "F3");
  EXPECT_EQ(hbo.BaseName(), "Helvetica-BoldOblique");
  EXPECT_EQ(&fonts.GetFont("HELVETICA", fsBold | fsItalic | fsUnderline, false), &hbo);
  TPDFFont& arial = fonts.GetFont("Arial", 0, false);
  EXPECT_EQ(arial.ResourceName(), "TT1");
  EXPECT_EQ(fonts.GetFont("Arial", 0, true).ResourceName(), "TT2");
  EXPECT_EQ(fonts.GetFont("No Such Face", 0, false).ResourceName(), "F0");
  // A missing face for Unicode text falls back to Arial.
  EXPECT_EQ(&fonts.GetFont("No Such Face", 0, true), &fonts.GetFont("Arial", 0, true));
  EXPECT_EQ(fonts.GetFont("Times New Roman", fsBold, false).BaseName(), "LiberationSerif-Bold");
  EXPECT_EQ(fonts.GetFont(gbk("宋体"), 0, true).BaseName(), "BousungEG-Light-GB");
  EXPECT_TRUE(fonts.GetFont("DejaVu Sans Mono", 0, false).FixedPitch());
}

TEST(TextDrawing, DocumentFontsReadBackWithPopplerAndFontTools) {
  if (!testutil::haveTool("pdffonts") || !testutil::haveTool("pdftotext")) GTEST_SKIP();
  testutil::TempDir dir;
  const auto pdf = (dir / "fonts.pdf").string();
  const std::string mixed = "投标报价表 Total 合计：12,345.00元";
  double mixedWidth = 0, arialWidth = 0;
  {
    TPDFDocument doc;
    doc.SetFileName(pdf);
    doc.BeginGeneration();
    auto& page = doc.CurrentPage();
    page.SelectFont(gbk("宋体"), 0, 1, 12);
    page.TextOut(50, 50, 0, gbk(mixed.c_str()));
    page.SelectFont(gbk("宋体"), 0, 1, 12);
    mixedWidth = page.TextWidth(gbk("投标报价表"));
    page.SelectFont("Arial", 0, 0, 12);
    page.TextOut(50, 100, 0, "Supplier (Arial) \xE9t\xE9");
    arialWidth = page.TextWidth("Supplier");
    page.SelectFont("Helvetica", fsBold, 0, 12);
    page.TextOut(50, 150, 0, "Standard Helvetica");
    page.SelectFont("Arial", 0, 0, 12);  // measured only: writes nothing
    doc.EndGeneration();
  }
  // pdffonts: the TrueType and CID TrueType fonts embedded, the standard font not.
  const auto fonts = testutil::run("pdffonts " + testutil::shellQuote(pdf));
  ASSERT_EQ(fonts.exitCode, 0);
  std::istringstream in(fonts.output);
  std::string line;
  int trueType = 0, cid = 0, type1 = 0;
  while (std::getline(in, line)) {
    // An embedded subset reads as its tag and the face's PostScript name.
    if (line.find("TrueType") != std::string::npos) {
      EXPECT_TRUE(std::regex_search(line, std::regex(R"(^[A-Z]{6}\+[!-~]+ )"))) << line;
    }
    if (line.find("CID TrueType") != std::string::npos) {
      ++cid;
      EXPECT_NE(line.find("Identity-H"), std::string::npos) << line;
      EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;  // emb, sub, uni
    } else if (line.find("TrueType") != std::string::npos) {
      ++trueType;
      EXPECT_NE(line.find("WinAnsi"), std::string::npos) << line;
      EXPECT_NE(line.find(" yes "), std::string::npos) << line;
    } else if (line.find("Type 1") != std::string::npos) {
      ++type1;
      EXPECT_NE(line.find("Helvetica-Bold"), std::string::npos) << line;
      EXPECT_NE(line.find(" no "), std::string::npos) << line;
    }
  }
  EXPECT_EQ(cid, 1) << fonts.output;
  EXPECT_EQ(trueType, 2) << fonts.output;  // the Latin part of the Chinese line, and Arial
  EXPECT_EQ(type1, 1) << fonts.output;

  // pdftotext gives back exactly the text drawn.
  const auto text = testutil::run("pdftotext -enc UTF-8 " + testutil::shellQuote(pdf) + " -");
  EXPECT_NE(text.output.find(mixed), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Supplier (Arial) été"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Standard Helvetica"), std::string::npos) << text.output;

  // Word boxes are as wide as our measurement.
  const auto bbox = testutil::run("pdftotext -bbox -enc UTF-8 " + testutil::shellQuote(pdf) + " -");
  auto wordWidth = [&](const std::string& word) {
    const size_t p = bbox.output.find(">" + word + "</word>");
    if (p == std::string::npos) return -1.0;
    const size_t start = bbox.output.rfind("<word", p);
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::sscanf(bbox.output.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin, &yMin,
                &xMax, &yMax);
    return xMax - xMin;
  };
  EXPECT_NEAR(wordWidth("投标报价表"), mixedWidth, 0.01);
  EXPECT_NEAR(wordWidth("Supplier"), arialWidth, 0.01);

  // The embedded programs load in fontTools and FreeType and keep the original outlines.
  const auto files = fonttest::fixture("pdffontfiles " + pdf + " " + dir.path().string());
  ASSERT_EQ(files.exitCode, 0) << files.output;
  std::istringstream list(files.output);
  std::string name, path;
  int programs = 0;
  while (list >> name >> path) {
    ++programs;
    const std::string original = name.find("BousungEG") != std::string::npos ? fonttest::kSungti
                                                                             : fonttest::kLiberationSans;
    const auto same = fonttest::fixture("samefont " + original + " " + path);
    EXPECT_EQ(same.output.substr(0, 3), "ok ") << name << ": " << same.output;
    EXPECT_NO_THROW(FontFace::Open(path)) << name;
  }
  EXPECT_EQ(programs, 3);
  if (testutil::haveTool("qpdf")) {
    EXPECT_EQ(testutil::run("qpdf --check " + testutil::shellQuote(pdf) + " >/dev/null").exitCode, 0);
  }
}
