// Unicode text on a system without any TrueType face raises instead of asking for Arial
// again and again. The fontconfig setup is made before the process's first font look-up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pdf/fonts.h"
#include "pdf/pdf_document.h"
#include "support/testutil.h"

using namespace folioset;

namespace {

// A fontconfig setup whose only fonts are those of the folder.
void useOnlyFontsOf(const testutil::TempDir& dir, const std::filesystem::path& fonts) {
  const auto conf = dir / "fonts.conf";
  testutil::writeFile(conf, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts.string() + "</dir><cachedir>" +
                                (dir / "cache").string() + "</cachedir></fontconfig>\n");
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
}

}  // namespace

TEST(FontFallback, NoTrueTypeFaceAtAllRaises) {
  testutil::TempDir dir;
  std::filesystem::create_directories(dir / "empty");
  useOnlyFontsOf(dir, dir / "empty");

  TPDFDocument doc;
  try {
    doc.Fonts().GetFont("Arial", 0, true);
    ADD_FAILURE() << "no exception";
  } catch (const TPDFException& e) {
    EXPECT_STREQ(e.what(), "No TrueType font is installed");
  }
}
