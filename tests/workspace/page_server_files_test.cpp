// The page server's file rules without the server: how stored page data reads back (byte-order
// marks, line breaks), form parameters, and the MIME table.
#include "workspace/page_server_files.h"

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace fs = std::filesystem;
using namespace quenby;

namespace {

TEST(PageServerFiles, LoadReadsTheCodePageAndEndsEveryLineWithCrLf) {
  testutil::TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"CP936", "\xB1\xA8\xBC\xDB\r\n", "报价\r\n"},
      {"no final break", "a\r\nb", "a\r\nb\r\n"},
      {"LF and CR breaks", "a\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
      {"empty lines kept", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
      {"UTF-8 mark", "\xEF\xBB\xBF报价\n", "报价\r\n"},
      {"UTF-16LE mark", std::string("\xFF\xFE\xA5\x62\xF7\x4E\x0A\x00", 8), "报价\r\n"},
      {"UTF-16BE mark", std::string("\xFE\xFF\x62\xA5\x4E\xF7", 6), "报价\r\n"},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    testutil::writeFile(dir / "f", c.bytes);
    EXPECT_EQ(LoadPageText(dir / "f"), c.text) << c.what;
  }
  EXPECT_EQ(LoadPageText(dir / "missing"), std::nullopt);
  EXPECT_EQ(LoadPageText(dir.path()), std::nullopt);  // a folder is not a stored page
}

TEST(PageServerFiles, LoadDoesNotFollowAPlantedLink) {
  testutil::TempDir dir;
  testutil::writeFile(dir / "secret", "not page data\r\n");
  fs::create_symlink(dir / "secret", dir / "k.price");
  fs::create_symlink(dir / "nowhere", dir / "k.dangling");
  EXPECT_EQ(LoadPageText(dir / "k.price"), std::nullopt);
  EXPECT_EQ(LoadPageText(dir / "k.dangling"), std::nullopt);
  // Storing replaces the link itself; its target stays as it was.
  StorePageText(dir / "k.price", "报价");
  EXPECT_FALSE(fs::is_symlink(dir / "k.price"));
  EXPECT_EQ(LoadPageText(dir / "k.price"), "报价\r\n");
  EXPECT_EQ(testutil::readFile(dir / "secret"), "not page data\r\n");
}

TEST(PageServerFiles, StoreReplacesTheFileAndCp936RoundTrips) {
  testutil::TempDir dir;
  testutil::writeFile(dir / "k.price", "old old old old\r\n");
  StorePageText(dir / "k.price", "数量:1😀");  // no CP936 form
  EXPECT_EQ(testutil::readFile(dir / "k.price"), "\xCA\xFD\xC1\xBF:1?\r\n");
  EXPECT_THROW(StorePageText(dir / "no-folder" / "k.price", "x"), std::runtime_error);
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += 1, (void)e;
  EXPECT_EQ(files, 1);  // no temporary file left by the failure or the success
}

TEST(PageServerFiles, FormParametersAndNames) {
  auto p = ParseFormParams("typeinfo=1&filename=%E6%8A%A5+%41&&value_info=a%3D%3d&flag&bad=%4");
  EXPECT_EQ(FormParam(p, "typeinfo"), "1");
  EXPECT_EQ(FormParam(p, "filename"), "报 A");
  EXPECT_EQ(FormParam(p, "value_info"), "a==");
  EXPECT_EQ(FormParam(p, "flag"), "");
  EXPECT_EQ(FormParam(p, "bad"), "%4");
  EXPECT_EQ(FormParam(p, "absent"), "");

  EXPECT_EQ(WorkingFilePath("/d", "S-1", "price"), fs::path("/d/S-1.price"));
  EXPECT_EQ(HostedPriceDataPath("/d", "S-1"), fs::path("/d/S-1.bjpdf"));
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "x\ty"}) {
    EXPECT_FALSE(WorkingFilePath("/d", "S-1", bad)) << bad;
    EXPECT_FALSE(WorkingFilePath("/d", bad, "price")) << bad;
  }
  EXPECT_FALSE(WorkingFilePath("/d", "S-1", std::string(252, 'x')));  // the whole name is too long

  EXPECT_EQ(DecodeBase64Utf8("5oql5Lu3"), "报价");
  EXPECT_EQ(DecodeBase64Utf8("Pj4 "), ">>>");
  EXPECT_EQ(DecodeBase64Utf8("not base64!"), std::nullopt);
}

TEST(PageServerFiles, MimeTypes) {
  EXPECT_EQ(GetMimeType("viewer.HTML"), "text/html");
  EXPECT_EQ(GetMimeType("/w/pdf.worker.mjs"), "application/javascript");
  EXPECT_EQ(GetMimeType("a.pdf"), "application/pdf");
  EXPECT_EQ(GetMimeType("noext"), "application/octet-stream");
}

}  // namespace
