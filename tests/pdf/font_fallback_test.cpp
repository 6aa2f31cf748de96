// Unicode text in a face that is missing, on a system where Arial and the Chinese face are
// missing too: the lookup ends at an installed face instead of asking for Arial again and
// again. The fontconfig setup is made before the process's first font look-up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "font_test_support.h"
#include "pdf/fonts.h"
#include "pdf/pdf_document.h"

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

TEST(FontFallback, MissingArialAndChineseFaceEndAtAnInstalledFace) {
  testutil::TempDir dir;
  std::filesystem::create_directories(dir / "fonts");
  std::filesystem::copy_file(fonttest::makeFont(dir, "plain"), dir / "fonts" / "quire.ttf");
  useOnlyFontsOf(dir, dir / "fonts");

  TPDFDocument doc;
  TPDFFont& font = doc.Fonts().GetFont("Nowhere Sans", 0, true);
  EXPECT_EQ(font.Face(), "Quire Test");
  EXPECT_TRUE(font.IsUnicode());
  EXPECT_EQ(&doc.Fonts().GetFont("Arial", 0, true), &font);
  // Single-byte text falls back to the standard Helvetica as before.
  EXPECT_TRUE(doc.Fonts().GetFont("Arial", 0, false).IsStandard());
}
