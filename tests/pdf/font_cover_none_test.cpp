// Chinese text on a system where no installed face has the characters: the writer refuses
// with a message naming the character, instead of a file whose Chinese text is missing. The
// fontconfig setup is made before the process's first font look-up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/text.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_exception.h"
#include "pdf/pdf_page.h"
#include "support/testutil.h"

using namespace folioset;

TEST(FontCover, TextNoInstalledFaceHasIsRefusedNamingTheCharacter) {
  testutil::TempDir dir;
  std::filesystem::create_directories(dir / "fonts");
  const char* latin = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  ASSERT_TRUE(std::filesystem::exists(latin));
  std::filesystem::create_symlink(latin, dir / "fonts" / "LiberationSans-Regular.ttf");
  const auto conf = dir / "fonts.conf";
  testutil::writeFile(conf, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + (dir / "fonts").string() +
                                "</dir><cachedir>" + (dir / "cache").string() + "</cachedir></fontconfig>\n");
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);

  TPDFDocument doc;
  doc.SetFileName((dir / "none.pdf").string());
  doc.BeginGeneration();
  auto& page = doc.CurrentPage();
  page.SelectFont(common::utf8ToAnsi("宋体"), 0, 1, 12);
  page.TextOut(50, 50, 0, "Latin text shows");  // the Latin face is there
  try {
    page.TextOut(50, 80, 0, common::utf8ToAnsi("Total 合计"));
    FAIL() << "Chinese text without a face that has it was accepted";
  } catch (const TPDFException& e) {
    EXPECT_NE(std::string(e.what()).find("\"合\" (U+5408)"), std::string::npos) << e.what();
  }
  doc.AbortGeneration();
  EXPECT_FALSE(std::filesystem::exists(dir / "none.pdf"));
}
