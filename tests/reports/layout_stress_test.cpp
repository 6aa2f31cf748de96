// Every report stays readable with realistic long inputs: a 60-row quotation with a second
// table, long project and bidder names, large amounts, long delivery dates and places (one of
// nearly a thousand characters in every report that shows it), twelve price items, a hosted
// project table ending low on its page, a deviation row longer than a page, and the
// platform's own quotation (technical parameters full of figures and units in a narrow
// column). layout_stress.py calls the four exports through libFolioset.so (loaded and
// unloaded per call, as the client does) and layout_check.py judges each PDF with
// `pdftotext -bbox-layout` (of a copy with larger pages, so that text drawn off the page is
// read too) and the page contents' cell rules: every word inside its page and keeping its
// padding from its cell's rules, none set below 3 pt, none overlapping, no ruled row empty or
// running on below its text, no cell line beginning with a closing mark, a value that fits
// its cell on one line, every input value found whole, amounts unsplit, every Latin run that
// fits its line read as one word, and the signature on the last page below the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jpeg_fixture.h"
#include "reports/folioset_api.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

std::string library() { return std::string(QUENBY_DIST_DIR) + "/" + FOLIOSET_LIBRARY_NAME; }

// An instrumented library needs the sanitizer runtime first in the process that loads it. In
// Python, which has none, it is preloaded; Python's own allocations at exit are no leaks of ours.
std::string sanitizerPreload() {
#ifdef QUENBY_SANITIZER_PRELOAD
  return "LD_PRELOAD=" + testutil::shellQuote(QUENBY_SANITIZER_PRELOAD) + " ASAN_OPTIONS=detect_leaks=0 ";
#else
  return "";
#endif
}

// Runs the stress cases (all when none is named); `env` goes before the command.
testutil::CommandResult stress(const testutil::TempDir& dir, const std::string& env = {},
                               const std::string& cases = {}) {
  fs::create_directories(dir / "work");
  reports_test::WriteQrJpeg(dir / "work" / "ewm.jpg");
  const std::string script = std::string(QUENBY_SOURCE_DIR) + "/tests/reports/layout_stress.py";
  return testutil::run(sanitizerPreload() + env + "python3 " + testutil::shellQuote(script) + " " +
                       testutil::shellQuote(library()) + " " + testutil::shellQuote((dir / "work").string()) + " " +
                       cases + " 2>&1");
}

// A fontconfig setup whose only fonts are the given files; returns the variable to set.
std::string onlyFonts(const testutil::TempDir& dir, std::initializer_list<const char*> files) {
  fs::create_directories(dir / "fonts");
  for (const char* f : files) {
    if (!fs::exists(f)) return {};
    fs::create_symlink(f, dir / "fonts" / fs::path(f).filename());
  }
  testutil::writeFile(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + (dir / "fonts").string() +
                                              "</dir><cachedir>" + (dir / "cache").string() +
                                              "</cachedir></fontconfig>\n");
  return "FONTCONFIG_FILE=" + testutil::shellQuote((dir / "fonts.conf").string()) + " ";
}

constexpr const char* kLatinFace = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kChineseFace = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

}  // namespace

TEST(ReportLayoutStress, EveryWordInsideItsPageAndCellNoneOverlappingEveryValueWhole) {
  for (const char* tool : {"python3", "pdftotext", "qpdf"}) ASSERT_TRUE(testutil::haveTool(tool)) << tool;
  ASSERT_TRUE(fs::exists(library())) << library();
  testutil::TempDir dir;
  auto r = stress(dir);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Without the stand-in of the reports' face the platform's quotation is set in the installed
// Chinese face and reads as well; with no face for its characters the export answers an error
// naming one, and writes nothing.
TEST(ReportLayoutStress, WithoutTheReportFaceAnInstalledFaceOrAnError) {
  for (const char* tool : {"python3", "pdftotext", "qpdf"}) ASSERT_TRUE(testutil::haveTool(tool)) << tool;
  ASSERT_TRUE(fs::exists(library())) << library();
  {
    testutil::TempDir dir;
    const std::string env = onlyFonts(dir, {kLatinFace, kChineseFace});
    ASSERT_FALSE(env.empty()) << "the Liberation and WenQuanYi faces";
    auto r = stress(dir, env, "quotation-sim summary-2-3");
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
  testutil::TempDir dir;
  const std::string env = onlyFonts(dir, {kLatinFace});
  ASSERT_FALSE(env.empty());
  auto r = stress(dir, env, "quotation-sim");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("quotation-sim: Error:No installed font has the character \""), std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(dir / "work" / "quotation-sim.pdf"));
}
