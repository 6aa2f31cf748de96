// Every report stays readable with realistic long inputs: a 60-row quotation with a second
// table, long project and bidder names, large amounts, long delivery dates and places, twelve
// price items. layout_stress.py calls the four exports through libFolioset.so (loaded and
// unloaded per call, as the client does) and layout_check.py judges each PDF with
// `pdftotext -bbox-layout` and the page contents' cell rules: every word box inside its page
// and its cell's rules, no two overlapping, every input value found whole, amounts unsplit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jpeg_fixture.h"
#include "reports/folioset_api.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

TEST(ReportLayoutStress, EveryWordInsideItsPageAndCellNoneOverlappingEveryValueWhole) {
  for (const char* tool : {"python3", "pdftotext", "qpdf"}) ASSERT_TRUE(testutil::haveTool(tool)) << tool;
  const std::string library = std::string(QUENBY_DIST_DIR) + "/" + FOLIOSET_LIBRARY_NAME;
  ASSERT_TRUE(fs::exists(library)) << library;
  testutil::TempDir dir;
  reports_test::WriteQrJpeg(dir / "ewm.jpg");
  const std::string script = std::string(QUENBY_SOURCE_DIR) + "/tests/reports/layout_stress.py";
  auto r = testutil::run("python3 " + testutil::shellQuote(script) + " " + testutil::shellQuote(library) +
                         " " + testutil::shellQuote(dir.path().string()) + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
