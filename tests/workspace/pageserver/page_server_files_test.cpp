// The page server's file rules without the server: how stored page data reads back (byte-order
// marks, line breaks), form parameters, and the MIME table.
#include "workspace/pageserver/page_server_files.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(PageServerFiles, ReadInPiecesGivesTheWholeTextWhereverThePiecesBreak) {
  // Pieces break inside a double-byte character, a surrogate pair and a CR LF pair: the text
  // read in pieces of any size is the text read at once.
  testutil::TempDir dir;
  std::string cp936 = "\x81";  // a bad lead byte first
  for (int i = 0; i < 40; ++i) cp936 += "\xB1\xA8\xBC\xDB a\r\nb\rc\n\xFF\x81\x30";
  cp936 += "\xB1";  // a lead byte without its trail byte at the end
  std::string utf16le = "\xFF\xFE";
  for (int i = 0; i < 40; ++i) utf16le += std::string("\x3D\xD8\x00\xDE\xA5\x62\x0D\x00\x0A\x00\x00\xD8", 12);
  utf16le += "\x41";  // an odd byte at the end
  std::string utf16be = "\xFE\xFF";
  for (int i = 0; i < 40; ++i) utf16be += std::string("\xD8\x3D\xDE\x00\x62\xA5\x00\x0D", 8);
  std::string utf8 = "\xEF\xBB\xBF";
  for (int i = 0; i < 40; ++i) utf8 += "报价\r\n\r";
  for (const std::string& bytes : {cp936, utf16le, utf16be, utf8}) {
    testutil::writeFile(dir / "f", bytes);
    const std::string whole = LoadPageText(dir / "f").value();
    ASSERT_GT(whole.size(), 200u);
    auto reader = PageTextReader::open(dir / "f");
    ASSERT_TRUE(reader.has_value());
    for (size_t piece : {1u, 2u, 3u, 5u, 7u, 16u, 33u, 64u * 1024u}) {
      std::string joined;
      size_t largest = 0;
      long long total = reader->read(
          [&](std::string_view p) {
            joined.append(p);
            largest = std::max(largest, p.size());
            return true;
          },
          piece);
      EXPECT_EQ(joined, whole) << "pieces of " << piece;
      EXPECT_EQ(total, static_cast<long long>(whole.size()));
      if (piece >= 16) {
        EXPECT_LE(largest, 2 * piece) << "pieces of " << piece;
      }
    }
  }
  // The whole CP936 file against iconv, the outside judge, with its breaks made CR LF.
  testutil::writeFile(dir / "g", cp936.substr(1, cp936.size() - 2));
  auto judged = testutil::run("iconv -c -f CP936 -t UTF-8 " + testutil::shellQuote((dir / "g").string()));
  std::string expected;
  for (size_t i = 0; i < judged.output.size(); ++i) {
    char c = judged.output[i];
    if (c == '\r' && i + 1 < judged.output.size() && judged.output[i + 1] == '\n') continue;
    expected += c == '\r' || c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  if (!expected.ends_with("\r\n")) expected += "\r\n";  // every line ends with a break
  std::string ours = LoadPageText(dir / "g").value();
  std::erase(ours, '?');  // iconv -c drops what does not convert, we write '?'
  EXPECT_EQ(ours, expected);
  // A reader stops when told to.
  int pieces = 0;
  PageTextReader::open(dir / "g")->read([&](std::string_view) { return ++pieces < 2; }, 16);
  EXPECT_EQ(pieces, 2);
}

TEST(PageServerFiles, DocumentPathsDecodeAndShowANul) {
  EXPECT_EQ(DecodeDocumentPath("/web/a%20b+c.css"), "/web/a b+c.css");
  EXPECT_EQ(DecodeDocumentPath("/web/%2e%2E/x%"), "/web/../x%");
  EXPECT_EQ(DecodeDocumentPath("/web/x.css%00.txt"), std::string("/web/x.css\0.txt", 15));
  EXPECT_EQ(DecodeDocumentPath("/%zz%4"), "/%zz%4");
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

// What a page's Origin or Referer names is its scheme, host and port, and nothing that could
// make another site's address look like one of ours.
TEST(PageServerFiles, OriginsAreSchemeHostAndPort) {
  // clang-format off
  struct Case { const char* address; const char* origin; } cases[] = {
      {"https://ZFCG.example.gov.cn:8443/quote/x?port=1", "https://zfcg.example.gov.cn:8443"},
      {"http://127.0.0.1:30001", "http://127.0.0.1:30001"},
      {"http://127.0.0.1:30001?a#b", "http://127.0.0.1:30001"},
      {"http://[::1]:30001/", "http://[::1]:30001"},
      // The scheme's own port is no part of a browser's origin.
      {"https://zfcg.example.gov.cn:443/", "https://zfcg.example.gov.cn"},
      {"http://zfcg.example.gov.cn:80", "http://zfcg.example.gov.cn"},
      {"http://127.0.0.1:0080/", "http://127.0.0.1"},
      // Nothing certain: no origin at all.
      {"null", ""}, {"", ""}, {"/quote", ""}, {"://host", ""}, {"http://", ""}, {"http:///x", ""},
      {"http://127.0.0.1:30001@evil.example/", ""}, {"http://127.0.0.1:30001.evil.example/", ""},
      {"http://127.0.0.1:/", ""}, {"http://127.0.0.1:99999/", ""}, {"http://evil.example\\@127.0.0.1:1/", ""},
      {"http://:30001/", ""}, {"http://[::1/", ""}, {"1http://x/", ""}, {"ht tp://x/", ""},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(OriginOf(c.address), c.origin) << c.address;

  // The Origin header decides where it is sent; the Referer only where it is not.
  EXPECT_EQ(RequestingPageOrigin("http://a.example", "http://b.example/x"), "http://a.example");
  EXPECT_EQ(RequestingPageOrigin("null", "http://b.example/x"), "");
  EXPECT_EQ(RequestingPageOrigin(nullptr, "http://b.example/x"), "http://b.example");
  EXPECT_EQ(RequestingPageOrigin(nullptr, nullptr), "");
  EXPECT_TRUE(PageOriginAllowed("https://zfcg.example.gov.cn", "https://zfcg.example.gov.cn", 30001));
  EXPECT_TRUE(PageOriginAllowed("http://localhost:30001", "https://zfcg.example.gov.cn", 30001));
  EXPECT_FALSE(PageOriginAllowed("http://localhost:30002", "https://zfcg.example.gov.cn", 30001));
  EXPECT_FALSE(PageOriginAllowed("", "", 30001));
}

TEST(PageServerFiles, MimeTypes) {
  EXPECT_EQ(GetMimeType("viewer.HTML"), "text/html");
  EXPECT_EQ(GetMimeType("/w/pdf.worker.mjs"), "application/javascript");
  EXPECT_EQ(GetMimeType("a.pdf"), "application/pdf");
  EXPECT_EQ(GetMimeType("noext"), "application/octet-stream");
}

}  // namespace
