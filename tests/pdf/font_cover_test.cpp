// Chinese text whose face (宋体's stand-in) is not installed: each character goes in an
// installed face that has it, found through fontconfig, reads back whole, and every line keeps
// the baseline of the selection whichever face showed the line before. The fontconfig setup is
// made before the process's first font look-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <vector>

#include "common/text.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_page.h"
#include "support/testutil.h"

using namespace folioset;

TEST(FontCover, ChineseTextWithoutItsFaceGoesInAFaceThatHasIt) {
  for (const char* tool : {"pdftotext", "pdffonts", "qpdf"}) ASSERT_TRUE(testutil::haveTool(tool)) << tool;
  testutil::TempDir dir;
  std::filesystem::create_directories(dir / "fonts");
  for (const char* font : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                           "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"}) {
    ASSERT_TRUE(std::filesystem::exists(font)) << font;
    std::filesystem::create_symlink(font, dir / "fonts" / std::filesystem::path(font).filename());
  }
  const auto conf = dir / "fonts.conf";
  testutil::writeFile(conf, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + (dir / "fonts").string() +
                                "</dir><cachedir>" + (dir / "cache").string() + "</cachedir></fontconfig>\n");
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);

  const auto pdf = (dir / "cover.pdf").string();
  const std::string text = "投标报价表 Total 合计：12,345.00元";
  TPDFDocument doc;
  doc.SetFileName(pdf);
  doc.BeginGeneration();
  auto& page = doc.CurrentPage();
  page.SelectFont(common::utf8ToAnsi("宋体"), 0, 1, 12);
  page.TextOut(50, 50, 0, common::utf8ToAnsi(text));
  EXPECT_GT(page.TextWidth(common::utf8ToAnsi("投标")), 20);  // measured in the face that shows it
  // Lines 10 apart, after lines ending in the Chinese face or in the Latin one.
  const std::vector<std::string> lines = {"主频2.4GHz", "核心交换机", "交换机16", "16", "机柜"};
  for (size_t i = 0; i < lines.size(); ++i) page.TextOut(50, 100 + 10.0 * i, 0, common::utf8ToAnsi(lines[i]));
  doc.EndGeneration();

  const auto shown = testutil::run("pdftotext -enc UTF-8 " + testutil::shellQuote(pdf) + " -");
  EXPECT_NE(shown.output.find(text), std::string::npos) << shown.output;
  const auto fonts = testutil::run("pdffonts " + testutil::shellQuote(pdf));
  EXPECT_NE(fonts.output.find("WenQuanYi"), std::string::npos) << fonts.output;

  // The baselines of the lines, read from the page contents, lie as far apart as their tops.
  const auto qdf = (dir / "qdf.pdf").string();
  ASSERT_EQ(testutil::run("qpdf --qdf --object-streams=disable " + testutil::shellQuote(pdf) + " " +
                          testutil::shellQuote(qdf))
                .exitCode,
            0);
  const std::string content = testutil::readFile(qdf);
  std::vector<double> baselines;
  const std::regex tm(R"(([-\d.]+) ([-\d.]+) Tm)");
  for (auto m = std::sregex_iterator(content.begin(), content.end(), tm); m != std::sregex_iterator(); ++m)
    if (std::stod((*m)[1]) == 50) baselines.push_back(std::stod((*m)[2]));
  ASSERT_EQ(baselines.size(), lines.size() + 1);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_NEAR(baselines[0] - baselines[i + 1], 50 + 10.0 * i, 0.01) << lines[i];
}
